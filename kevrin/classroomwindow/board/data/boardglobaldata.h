#pragma once

#include <QColor>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

namespace VX {

class BoardStandardObject;

// What every board of the classroom shares: the pen and text tools, the local member's
// questions, the object ids the room granted, the stroke counter, the objects waiting
// for a stacking value and the stroke-sampling labels. GUI thread only.
class BoardGlobalData : public QObject {
    Q_OBJECT
public:
    static BoardGlobalData* getInstance();

    static constexpr int MaxObjectId = 0xFFFF;

    int textSize() const { return m_textSize; }
    void setTextSize(int size) { m_textSize = size; }
    int writingWidth() const { return m_writingWidth; }
    void setWritingWidth(int width);
    QColor textColor() const { return m_textColor; }
    void setTextColor(const QColor& color);
    QColor writingColor() const { return m_writingColor; }
    void setWritingColor(const QColor& color);
    // Text size 50, width 4, both colours code 1 (true) or code 2 (false); no signal.
    void resetPen(bool primary);

    // The signed-in user; 0 when nobody is.
    quint32 localUserId() const;
    bool isLocalUser(quint32 uid) const;
    // The member's nickname in the room; empty when the room does not know the member.
    QString userName(quint32 uid) const;
    // The local member's own record.
    bool isAuthorized() const;
    bool isTeacher() const;
    bool isAuthorized(quint32 uid) const;
    bool isTeacher(quint32 uid) const;
    // The local member may change what this member made: a teacher may change anything.
    bool canModify(quint32 creatorUid) const;

    void setIdRange(int base, int limit);
    bool hasIdRange() const;
    // The next id of the granted range, never past its limit. 0 when none is left: then a
    // new block is asked of the room (unless one is on its way) and the caller makes nothing.
    int nextObjectId();
    // How many ids nextObjectId still has to give.
    int remainingObjectIds() const;
    // Asks the room for a block of ids, unless one is on its way.
    void requestIdBlock();
    int nextUnitId() { return ++m_unitCounter; }
    void setUnitCounter(int counter) { m_unitCounter = counter; }

    // Objects wait here, oldest first, for the stacking values the room grants in order; an
    // object given its value reports itself modified, which sends it.
    void queueForZOrder(BoardStandardObject* object);
    void applyZOrder(int value);
    int zOrderQueueSize() const { return m_zOrderQueue.size(); }

    // Labels read from "AI.txt" beside the program; sampling is on while there are any.
    QStringList sampleLabels();
    QString sampleLabel() const { return m_sampleLabel; }
    void setSampleLabel(const QString& label) { m_sampleLabel = label; }
    bool isSampleMode() const { return !m_sampleLabels.isEmpty(); }
    // Where the labels are read from; tests point it elsewhere.
    QString sampleFilePath() const;
    void setSampleFilePath(const QString& path) { m_sampleFilePath = path; }

    // Back to the state of a fresh start; no signal.
    void reset();

signals:
    void textColorChanged();
    void writingWidthChanged();
    void writingColorChanged();

private:
    BoardGlobalData();
    void readSampleLabels();

    int m_textSize = 50;
    int m_writingWidth = 4;
    QColor m_textColor;
    QColor m_writingColor;
    int m_unitCounter = 0;
    int m_idBase = -1;
    int m_idLimit = -1;
    bool m_idBlockRequested = false;
    bool m_idsExhaustedLogged = false;
    QList<QPointer<BoardStandardObject>> m_zOrderQueue;
    QString m_sampleLabel;
    QStringList m_sampleLabels;
    QString m_sampleFilePath;
};

} // namespace VX
