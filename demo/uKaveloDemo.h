// The demonstration window: buttons that make batches of test elements, the check list through
// which they are shown, hidden and deleted, the log of the library's notifications and the
// screen grid. The window maps its controls and events to the generators, the grid and the log.
#pragma once

#include "elementgenerator.h"
#include "notificationlog.h"
#include "randomsource.h"
#include "screengrid.h"
#include "screensize.h"

#include <QWidget>

#include <memory>

class QCheckBox;
class QFrame;
class QListWidget;
class QPushButton;
class KaveloNotifyEvent;

namespace kavelodemo {
class LogView;
class TrackBar;
} // namespace kavelodemo

class TKaveloDemoForm : public QWidget
{
    Q_OBJECT

public:
    static constexpr int ClientWidth = 558;
    static constexpr int ClientHeight = 398;

    // The program's own form: clock-seeded random numbers and the primary screen's size.
    explicit TKaveloDemoForm(QWidget *parent = nullptr);
    // A form with its random numbers and screen size from elsewhere (tests, demonstrations).
    TKaveloDemoForm(std::unique_ptr<kavelodemo::RandomSource> random,
        std::unique_ptr<kavelodemo::ScreenSize> screen, QWidget *parent = nullptr);
    ~TKaveloDemoForm() override;

    // 1 when smooth transparency is checked, otherwise 10.
    int TestObjectCount() const;
    // Appends the id as the last, checked item of the check list.
    void RegisterElement(ElementID id);

    const kavelodemo::ScreenGrid &grid() const { return m_grid; }
    const kavelodemo::NotificationLog &log() const { return m_log; }

    // The controls, as the user sees them.
    QFrame *GroupePanel;
    QFrame *TestButtonPanel;
    QPushButton *PointButton;
    QPushButton *RectButton;
    QPushButton *TextButton;
    QPushButton *LineButton;
    QPushButton *PolylineButton;
    QPushButton *EllipseButton;
    QPushButton *ScriptButton;
    QPushButton *BitmapButton;
    QPushButton *ClearButton;
    QCheckBox *SmoothTransparencyCheckBox;
    QCheckBox *GridCheckBox;
    kavelodemo::TrackBar *GridTrackBar;
    QListWidget *ObjectsListBox;
    kavelodemo::LogView *MessageListBox;

public slots:
    void PointButtonClick();
    void RectButtonClick();
    void EllipseButtonClick();
    void TextButtonClick();
    void LineButtonClick();
    void PolylineButtonClick();
    void BitmapButtonClick();
    void ScriptButtonClick();
    void ClearButtonClick();
    void ObjectsListBoxClickCheck();
    void ObjectsListBoxDblClick();
    void GridCheckBoxClick();
    void GridTrackBarChange();

protected:
    bool event(QEvent *event) override;
    void changeEvent(QEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void createControls();
    // The user cannot drag the window to another size unless it is maximised.
    void applySizeSteps();
    // Centres the window, frame included, the first time the window manager's frame is known.
    void centreFrame();
    void FormCreate();

    void WMOverlayElementClick(const KaveloNotifyEvent &message);
    void WMOverlayElementDblClk(const KaveloNotifyEvent &message);
    void WMOverlayElementMouseDown(const KaveloNotifyEvent &message);
    void WMOverlayElementMouseMove(const KaveloNotifyEvent &message);
    void WMOverlayElementMouseUp(const KaveloNotifyEvent &message);
    void WMOverlayElementStatusChanged(const KaveloNotifyEvent &message);
    void logNotification(const KaveloNotifyEvent &message);

    kavelodemo::ElementGenerator::RegisterElement registrar();

    std::unique_ptr<kavelodemo::RandomSource> m_random;
    std::unique_ptr<kavelodemo::ScreenSize> m_screen;
    kavelodemo::ElementGenerator m_generator;
    kavelodemo::ScreenGrid m_grid;
    kavelodemo::NotificationLog m_log;
    QMargins m_centredFrame; // the frame the window was centred with, none yet
};
