#pragma once

#include <QFrame>
#include <QHash>
#include <QList>
#include <QPointer>

class QAbstractButton;
class QBoxLayout;
class QPushButton;

namespace VX {

class BoxView;
class MainToolbarButton;

// The column of board tools at the right edge of the canvas, with the screenshot and
// toolbox entries and the boxes that open beside them. Every choice leaves as
// buttonClicked(code); the pen, text and shape settings it changes itself.
class MainToolbarView : public QFrame {
    Q_OBJECT
public:
    // Codes of buttonClicked beyond the tool ids 0..6.
    enum Code {
        ScreenshotCode = 50,
        ScreenshotShowWindowCode = 51,
        ScreenshotHideWindowCode = 52,
        ToolboxCode = 100,
        DiceCode = 101,
        RaceCode = 102,
        ClockCode = 103,
        AnswerCardCode = 104,
        AnswerSheetCode = 105,
        ScreenShareCode = 106,
        SaveBoardCode = 107,
        LoadBoardCode = 108,
        RewardCardCode = 501,
        PraiseListCode = 502,
    };

    static constexpr int kToolButtonSize = 26;
    static constexpr int kSlideMs = 150;

    explicit MainToolbarView(QWidget* parent = nullptr);
    ~MainToolbarView() override;

    void setVertical(bool vertical);
    bool isVertical() const { return m_vertical; }
    // After the owner moved the bar to its expanded place: a collapsed bar goes back out.
    void applyCollapsedOffset(bool apply);
    // Once the local user is known: the boxes, with the toolbox for a teacher. A repeated
    // call replaces the boxes.
    void setupForLocalUser(bool withGadgets);
    void initBoxViews(bool withGadgets);
    void setPraiseEnabled(bool cardEnabled, bool listEnabled);
    // 0 every tool, 1 writing only (click, pen, eraser), 2 the answer sheet's tools.
    void setToolSet(int set);
    void selectTool(int id);
    void selectClickTool();
    void setToolsDimmed(bool dimmed);
    void setSaveDataEnabled(bool enabled);

    bool isCollapsed() const { return m_collapsed; }
    QAbstractButton* toolButton(int id) const { return m_tools.value(id); }
    MainToolbarButton* screenshotButton() const { return m_screenshotButton; }
    MainToolbarButton* toolboxButton() const { return m_toolboxButton; }
    QFrame* separator() const { return m_separator; }
    QFrame* innerFrame() const { return m_inner; }
    QPushButton* toggleButton() const { return m_toggleButton; }
    QList<BoxView*> boxViews() const;
    // The box anchored on a button, or null.
    BoxView* boxOn(QWidget* anchor) const;

signals:
    void needAdjust();
    void buttonClicked(int id);

public slots:
    void updateToggleButton();
    void onToggleButtonClicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void onToolClicked(QAbstractButton* button);
    void clickTool(QAbstractButton* button);
    void resizeToLayouts();
    bool darkLook() const;

    bool m_hovered = false;
    bool m_collapsed = false;
    bool m_vertical = false;
    bool m_praiseCardEnabled = false;
    bool m_praiseListEnabled = false;
    QString m_verticalStyleSheet;
    QString m_horizontalStyleSheet;
    QBoxLayout* m_outer = nullptr;
    QBoxLayout* m_innerLayout = nullptr;
    QFrame* m_inner = nullptr;
    QFrame* m_separator = nullptr;
    QPushButton* m_toggleButton = nullptr;
    MainToolbarButton* m_toolboxButton = nullptr;
    MainToolbarButton* m_screenshotButton = nullptr;
    MainToolbarButton* m_penButton = nullptr;
    MainToolbarButton* m_textButton = nullptr;
    MainToolbarButton* m_shapeButton = nullptr;
    QList<QPointer<BoxView>> m_boxes;
    QHash<int, QAbstractButton*> m_tools;
};

} // namespace VX
