#pragma once

#include "common/ui/psortfilterproxymodel.h"

#include <QAbstractTableModel>
#include <QByteArray>
#include <QJsonObject>
#include <QMap>
#include <QString>
#include <QVector>

namespace VX {
class CourseHttpHelper;
}

// The class roster: every student of the current course as the service lists them, with
// group, online state and device, fetched on demand. Sort keys are built once per reply.
class TovrelUserListTableModel : public QAbstractTableModel {
    Q_OBJECT

public:
    struct StudentInfo {
        quint32 uid = 0;
        int sysType = -1;
        int clientType = -1;
        int netType = -1;
        QString brand;
        QString model;
        QString version;
        QString sysVer;
        QString groupName;
        QString name;
        int isOnline = 0;
        int identity = 0;
        ZUB_DEFINES::SortData sortKeys;
        ZUB_DEFINES::SortData orderKey;
    };

    enum Column {
        ColumnGroup = 0,
        ColumnName,
        ColumnOnline,
        ColumnTerminal,
        ColumnBrand,
        ColumnModel,
        ColumnSystem,
        ColumnNetwork,
        ColumnVersion,
        ColumnCount,
    };

    explicit TovrelUserListTableModel(QObject* parent = nullptr);

    void refreshData();
    bool isRequesting() const { return m_requesting; }
    const QVector<StudentInfo>& students() const { return m_students; }
    VX::CourseHttpHelper* courseApi() const { return m_courseApi; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool setHeaderData(int section, Qt::Orientation orientation, const QVariant& value,
                       int role = Qt::EditRole) override;

    // One member of the reply into `info`; ok turns false for every key missing.
    static void parseStudenInfo(const QJsonObject& obj, StudentInfo& info, bool& ok);

signals:
    void sigNumberChanged(int onlineCount, int total);

public slots:
    void onRequestStudensFinished(bool ok, const QByteArray& data);

private:
    VX::CourseHttpHelper* m_courseApi = nullptr;
    bool m_requesting = false;
    QVector<StudentInfo> m_students;
    QMap<int, bool> m_filterState;
};
