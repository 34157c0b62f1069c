/*
 * Drives the demo window: its buttons, check list and grid controls become library calls, and the
 * library's notifications come back as events and go to the log. An element button hands the
 * generator the transparency flag and a callback that adds an id to the check list, whose rows
 * later serve to hide or delete elements. Construction keeps an order: controls first, then the
 * native window with its size limits, then the registration of that window for notifications.
 * Centring with the frame waits for window events and runs from queued calls.
 */
#include "uKaveloDemo.h"

#include "clockrandom.h"
#include "logview.h"
#include "primaryscreensize.h"
#include "trackbar.h"
#include "uKavelo.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QFrame>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QVBoxLayout>
#include <QWindow>

using namespace kavelodemo;

namespace {

// Shared by the rows of the check list and of the log; the log's fixed height of 158 has room for
// twelve such rows, 12 * 13 = 156.
constexpr int ItemHeight = 13;
// Resizing by the user moves in steps larger than any screen, so the window keeps its size. The
// steps are lifted while the window is maximised, for window managers that would apply them there.
constexpr int ResizeStep = 1 << 14;

QFrame *panel(QWidget *parent, const char *name)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1StringView(name));
    frame->setFrameStyle(QFrame::Panel | QFrame::Raised);
    frame->setLineWidth(1);
    return frame;
}

// Buttons sit at fixed pixels, outside any layout. In the left column one spans 8 to 8 + 129 =
// 137, in the right column 144 to 273, which is also where a check box ends (8 + 265), inside the
// panel's width of 288.
QPushButton *button(QWidget *parent, const char *name, const char *caption, int left, int top)
{
    auto *b = new QPushButton(QString::fromLatin1(caption), parent);
    b->setObjectName(QLatin1StringView(name));
    b->setGeometry(left, top, 129, 25);
    return b;
}

QCheckBox *checkBox(QWidget *parent, const char *name, const char *caption, int top)
{
    auto *box = new QCheckBox(QString::fromLatin1(caption), parent);
    box->setObjectName(QLatin1StringView(name));
    box->setGeometry(8, top, 265, 17);
    return box;
}

} // namespace

TKaveloDemoForm::TKaveloDemoForm(QWidget *parent)
    : TKaveloDemoForm(
        std::make_unique<ClockRandom>(), std::make_unique<PrimaryScreenSize>(), parent)
{ }

// Members are initialised in the order of their declaration, so m_random and m_screen must stay
// declared before m_generator and m_grid, whose initialisers dereference them. Neither pointer may
// be null.
TKaveloDemoForm::TKaveloDemoForm(
    std::unique_ptr<RandomSource> random, std::unique_ptr<ScreenSize> screen, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint)
    , m_random(std::move(random))
    , m_screen(std::move(screen))
    , m_generator(*m_random, *m_screen)
    , m_grid(*m_random, *m_screen)
{
    setObjectName(QStringLiteral("KaveloDemoForm"));
    setWindowTitle(QStringLiteral("Kavelo SDK-Demo"));
    // Liberation Sans stands in where the form's own font is not installed.
    QFont formFont;
    formFont.setFamilies({ QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans") });
    // A size in pixels does not follow the screen's logical DPI, which suits controls placed at
    // fixed pixel positions.
    formFont.setPixelSize(11);
    setFont(formFont);

    // The control pointers hold no value until this returns, so whatever uses them, FormCreate()
    // included, has to come later.
    createControls();

    // The size constraints reach the window manager only once the native window exists.
    winId();
    const QSize client(ClientWidth, ClientHeight);
    setMinimumSize(client);
    // Size steps count from the base size: with a step of 16384 the next width after 558 would be
    // 16942.
    setBaseSize(client);
    applySizeSteps();
    const QScreen *screenNow = QGuiApplication::primaryScreen();
    // Without a screen the area is the client rectangle itself, so the window lands at 0,0.
    const QRect area = screenNow ? screenNow->availableGeometry() : QRect(QPoint(0, 0), client);
    // A first placement without the frame: in an area of 1920 x 1080 at 0,0 the client's corner
    // goes to 960 - 279 = 681 and 540 - 199 = 341. centreFrame() corrects it once the margins are
    // known.
    setGeometry(QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, client, area));
    // The frame is known only once the window manager has framed the window.
    windowHandle()->installEventFilter(this);

    FormCreate();
}

TKaveloDemoForm::~TKaveloDemoForm() = default;

void TKaveloDemoForm::applySizeSteps()
{
    // Full screen counts like maximised: in both states the size comes from the window manager and
    // must not be held to the steps.
    const bool free = windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen);
    setSizeIncrement(free ? QSize(0, 0) : QSize(ResizeStep, ResizeStep));
}

void TKaveloDemoForm::changeEvent(QEvent *event)
{
    QWidget::changeEvent(event);
    // Runs on entering and on leaving a state, so the steps return when the window is restored.
    if (event->type() == QEvent::WindowStateChange)
        applySizeSteps();
}

void TKaveloDemoForm::createControls()
{
    GroupePanel = panel(this, "GroupePanel");
    TestButtonPanel = panel(GroupePanel, "TestButtonPanel");
    TestButtonPanel->setFixedWidth(288);

    PointButton = button(TestButtonPanel, "PointButton", "10 point objects", 8, 8);
    RectButton = button(TestButtonPanel, "RectButton", "10 rectangles", 144, 8);
    TextButton = button(TestButtonPanel, "TextButton", "10 test texts", 8, 40);
    LineButton = button(TestButtonPanel, "LineButton", "10 test lines", 144, 40);
    PolylineButton = button(TestButtonPanel, "PolylineButton", "10 test polylines", 8, 72);
    EllipseButton = button(TestButtonPanel, "EllipseButton", "10 ellipses", 144, 72);
    ScriptButton = button(TestButtonPanel, "ScriptButton", "test script", 8, 104);
    BitmapButton = button(TestButtonPanel, "BitmapButton", "test bitmap", 144, 104);
    ClearButton = button(TestButtonPanel, "ClearButton", "clear objects", 8, 136);
    SmoothTransparencyCheckBox = checkBox(TestButtonPanel, "SmoothTransparencyCheckBox",
        "smooth transparency (only use on fast hardware)", 168);
    GridCheckBox = checkBox(TestButtonPanel, "GridCheckBox", "screen grid", 192);

    GridTrackBar = new TrackBar(TestButtonPanel);
    GridTrackBar->setObjectName(QStringLiteral("GridTrackBar"));
    GridTrackBar->setGeometry(8, 208, 265, 21);
    GridTrackBar->setRange(ScreenGrid::MinLines, ScreenGrid::MaxLines);
    // setValue() triggers no slider action, so a position set from code does not reach the grid by
    // itself; GridTrackBarChange() has to be called for that.
    GridTrackBar->setValue(1);
    GridTrackBar->setSingleStep(1);
    GridTrackBar->setPageStep(2);
    GridTrackBar->setTickPosition(QSlider::TicksBelow);
    GridTrackBar->setTickInterval(1);
    // Matches the check box, which starts unchecked; GridCheckBoxClick() keeps the two in step
    // afterwards.
    GridTrackBar->setEnabled(false);

    ObjectsListBox = new QListWidget(GroupePanel);
    ObjectsListBox->setObjectName(QStringLiteral("ObjectsListBox"));
    ObjectsListBox->setSelectionMode(QAbstractItemView::SingleSelection);
    ObjectsListBox->setUniformItemSizes(true);
    // An item view gets its mouse events on the viewport, so a filter on the list widget itself
    // would miss the double click.
    ObjectsListBox->viewport()->installEventFilter(this);

    MessageListBox = new LogView(m_log, this);
    MessageListBox->setObjectName(QStringLiteral("MessageListBox"));
    MessageListBox->setRowHeight(ItemHeight);
    MessageListBox->setFixedHeight(158);

    auto *groupLayout = new QHBoxLayout(GroupePanel);
    groupLayout->setContentsMargins(0, 0, 0, 0);
    groupLayout->setSpacing(0);
    groupLayout->addWidget(TestButtonPanel);
    groupLayout->addWidget(ObjectsListBox, 1);

    auto *formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);
    formLayout->addWidget(GroupePanel, 1);
    formLayout->addWidget(MessageListBox);

    // The focus order is this array's order, not the order of creation or of the layout:
    // ClearButton, for one, follows TextButton.
    QWidget *tabOrder[] = { PointButton, RectButton, TextButton, ClearButton, LineButton,
        PolylineButton, BitmapButton, GridCheckBox, GridTrackBar, EllipseButton, ScriptButton,
        SmoothTransparencyCheckBox, ObjectsListBox, MessageListBox };
    // setTabOrder() links one pair at a time, so the loop starts at 1 and chains each control to
    // the one before it.
    for (std::size_t i = 1; i < std::size(tabOrder); ++i)
        setTabOrder(tabOrder[i - 1], tabOrder[i]);

    connect(PointButton, &QPushButton::clicked, this, &TKaveloDemoForm::PointButtonClick);
    connect(RectButton, &QPushButton::clicked, this, &TKaveloDemoForm::RectButtonClick);
    connect(TextButton, &QPushButton::clicked, this, &TKaveloDemoForm::TextButtonClick);
    connect(LineButton, &QPushButton::clicked, this, &TKaveloDemoForm::LineButtonClick);
    connect(PolylineButton, &QPushButton::clicked, this, &TKaveloDemoForm::PolylineButtonClick);
    connect(EllipseButton, &QPushButton::clicked, this, &TKaveloDemoForm::EllipseButtonClick);
    connect(ScriptButton, &QPushButton::clicked, this, &TKaveloDemoForm::ScriptButtonClick);
    connect(BitmapButton, &QPushButton::clicked, this, &TKaveloDemoForm::BitmapButtonClick);
    connect(ClearButton, &QPushButton::clicked, this, &TKaveloDemoForm::ClearButtonClick);
    // clicked, unlike toggled, is not emitted by setChecked(), so code that changes the box must
    // call GridCheckBoxClick() itself.
    connect(GridCheckBox, &QCheckBox::clicked, this, &TKaveloDemoForm::GridCheckBoxClick);
    connect(GridTrackBar, &TrackBar::scrolled, this, &TKaveloDemoForm::GridTrackBarChange);
    // Items get their check mark before they join the list, so this reports only the user's.
    connect(ObjectsListBox, &QListWidget::itemChanged, this,
        &TKaveloDemoForm::ObjectsListBoxClickCheck);
}

// Brings library and window to the same empty start, then names this window as the receiver of
// notifications, which arrive in event(). The script's name is relative, so the working directory
// decides whether the button shows.
void TKaveloDemoForm::FormCreate()
{
    // A folder of that name is no script file.
    ScriptButton->setHidden(!QFileInfo(QStringLiteral("TestScriptCommandFile.txt")).isFile());
    Kavelo_Clear();
    Kavelo_SetCallBackWindowHandle(static_cast<uintptr_t>(winId()));
}

int TKaveloDemoForm::TestObjectCount() const
{
    return SmoothTransparencyCheckBox->isChecked() ? 1 : 10;
}

// The id is kept twice: as text for the user and under Qt::UserRole, from which the visibility and
// delete slots read it back. The list owns the item once it is added.
void TKaveloDemoForm::RegisterElement(ElementID id)
{
    auto *item = new QListWidgetItem(QString::number(id));
    item->setData(Qt::UserRole, id);
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(Qt::Checked);
    item->setSizeHint(QSize(0, ItemHeight));
    ObjectsListBox->addItem(item);
}

// The callback captures this, so it must not be called after the form is gone.
ElementGenerator::RegisterElement TKaveloDemoForm::registrar()
{
    return [this](ElementID id) { RegisterElement(id); };
}

// The next five slots take the same route with another generator method. The count and the flag
// both come from the check box at the moment of the click, so a checked box gives one element
// despite the "10" in the caption.
void TKaveloDemoForm::PointButtonClick()
{
    m_generator.points(TestObjectCount(), SmoothTransparencyCheckBox->isChecked(), registrar());
}

void TKaveloDemoForm::RectButtonClick()
{
    m_generator.rectangles(TestObjectCount(), SmoothTransparencyCheckBox->isChecked(), registrar());
}

void TKaveloDemoForm::EllipseButtonClick()
{
    m_generator.ellipses(TestObjectCount(), SmoothTransparencyCheckBox->isChecked(), registrar());
}

void TKaveloDemoForm::TextButtonClick()
{
    m_generator.texts(TestObjectCount(), SmoothTransparencyCheckBox->isChecked(), registrar());
}

void TKaveloDemoForm::LineButtonClick()
{
    m_generator.lines(TestObjectCount(), SmoothTransparencyCheckBox->isChecked(), registrar());
}

void TKaveloDemoForm::PolylineButtonClick()
{
    m_generator.polylines(TestObjectCount(), SmoothTransparencyCheckBox->isChecked(), registrar());
}

// Takes no count: TestObjectCount() plays no part here.
void TKaveloDemoForm::BitmapButtonClick()
{
    m_generator.bitmap(SmoothTransparencyCheckBox->isChecked(), registrar());
}

// Runs two files in this order, both named relative to the working directory. Neither call gets
// registrar(), so this slot adds no rows to the check list.
void TKaveloDemoForm::ScriptButtonClick()
{
    Kavelo_ScriptCommandFile("TestScriptCommandFile.txt");
    Kavelo_ScriptCommandFile("Kavelo.script");
}

void TKaveloDemoForm::ClearButtonClick()
{
    Kavelo_Clear();
    ObjectsListBox->clear();
    // The grid has to forget its old state before GridTrackBarChange() rebuilds it from the check
    // box and the track bar; a grid that is switched on is thus asked for again after the clear.
    m_grid.forget();
    GridTrackBarChange();
}

// The signal's item is not used: the visibility of every row is sent again. With ten rows and one
// unchecked, that makes ten operations, nine with 1 and one with 0.
void TKaveloDemoForm::ObjectsListBoxClickCheck()
{
    for (int row = 0; row < ObjectsListBox->count(); ++row) {
        const QListWidgetItem *item = ObjectsListBox->item(row);
        Kavelo_Operation(KAVELO_OP_SETVISIBLE, item->data(Qt::UserRole).toInt(),
            item->checkState() == Qt::Checked ? 1 : 0, 0, 0);
    }
}

void TKaveloDemoForm::ObjectsListBoxDblClick()
{
    // Goes from the last row up because takeItem() shifts the rows behind it: after row 3 of 5 is
    // taken, the old row 4 becomes 3, which has already been looked at.
    for (int row = ObjectsListBox->count() - 1; row >= 0; --row) {
        QListWidgetItem *item = ObjectsListBox->item(row);
        if (!item->isSelected())
            continue;
        Kavelo_Operation(KAVELO_OP_DELETE, item->data(Qt::UserRole).toInt(), 0, 0, 0);
        // takeItem() gives up the list's ownership, so the item must be deleted here, and its id
        // has to be read before that.
        delete ObjectsListBox->takeItem(row);
    }
}

void TKaveloDemoForm::GridCheckBoxClick()
{
    GridTrackBar->setEnabled(GridCheckBox->isChecked());
    GridTrackBarChange();
}

void TKaveloDemoForm::GridTrackBarChange()
{
    // Uses position() because scrolled() can arrive before value() has changed. The track bar also
    // reports on release, so the same arguments may come twice in a row.
    m_grid.rebuild(GridCheckBox->isChecked(), GridTrackBar->position());
}

void TKaveloDemoForm::centreFrame()
{
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // Null margins mean that no frame is known yet, or that there is none; in both cases the first
    // placement stands.
    if (frame.isNull() || frame == m_centredFrame)
        return;
    const QScreen *screen = QGuiApplication::primaryScreen();
    // Leaves m_centredFrame as it was, so a later window event tries again once the window is back
    // to normal.
    if (!screen || (windowState() & (Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    // Centred again only when the frame changes (a window manager may tell a first guess before
    // it has decorated the window); a move by the user is kept.
    // The client area is placed, not the frame: a request for the frame's corner that reaches the
    // window manager before it has framed the window would be taken for the client's corner.
    m_centredFrame = frame;
    // With margins of 4 left, right and bottom and 30 on top, the outer size is 566 x 432. In an
    // area of 1920 x 1080 at 0,0 its corner is 677,324, and the client goes to 681,354.
    const QRect outer = QStyle::alignedRect(
        Qt::LeftToRight, Qt::AlignCenter, size().grownBy(frame), screen->availableGeometry());
    // The move caused here queues another call, which returns early because m_centredFrame already
    // holds this frame.
    setGeometry(outer.marginsRemoved(frame));
}

bool TKaveloDemoForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle()) {
        // Queued so that the native window finishes handling the event before its geometry is read
        // and changed.
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize
            || event->type() == QEvent::Expose)
            QMetaObject::invokeMethod(this, &TKaveloDemoForm::centreFrame, Qt::QueuedConnection);
        // The window's events are only watched; returning false lets them go on to the window.
        return false;
    }
    // The first press of the double click has already reached the view, so the row under the
    // pointer is selected by now. Returning true keeps the view from handling a double click on a
    // row that has just been deleted.
    if (watched == ObjectsListBox->viewport() && event->type() == QEvent::MouseButtonDblClick
        && static_cast<QMouseEvent *>(event)->button() == Qt::LeftButton) {
        ObjectsListBoxDblClick();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

bool TKaveloDemoForm::event(QEvent *event)
{
    // The check must precede the cast: only an event that passes it may be read as a
    // KaveloNotifyEvent.
    if (!KaveloNotifyEvent::isNotification(event))
        return QWidget::event(event);
    const auto &message = *static_cast<const KaveloNotifyEvent *>(event);
    switch (static_cast<int>(event->type())) {
    case WM_OVERLAYELEMENT_CLICK:
        WMOverlayElementClick(message);
        break;
    case WM_OVERLAYELEMENT_DBLCLK:
        WMOverlayElementDblClk(message);
        break;
    case WM_OVERLAYELEMENT_MOUSEDOWN:
        WMOverlayElementMouseDown(message);
        break;
    case WM_OVERLAYELEMENT_MOUSEMOVE:
        WMOverlayElementMouseMove(message);
        break;
    case WM_OVERLAYELEMENT_MOUSEUP:
        WMOverlayElementMouseUp(message);
        break;
    case WM_OVERLAYELEMENT_STATUSCHANGED:
        WMOverlayElementStatusChanged(message);
        break;
    }
    // Notifications count as handled even when no case matches; those leave no log entry.
    return true;
}

void TKaveloDemoForm::logNotification(const KaveloNotifyEvent &message)
{
    // The view was built on m_log, so the entry goes in first and the view is told of one new top
    // row only if add() returned true.
    if (m_log.add(static_cast<int>(message.type()), message.wParam, message.lParam))
        MessageListBox->rowsInsertedAtTop(1);
}

void TKaveloDemoForm::WMOverlayElementClick(const KaveloNotifyEvent &message)
{
    logNotification(message);
}

void TKaveloDemoForm::WMOverlayElementDblClk(const KaveloNotifyEvent &message)
{
    logNotification(message);
    // Here wParam is the element's id. Of the six handlers this one alone acts on the element as
    // well as logging.
    Kavelo_Operation(KAVELO_OP_DELETE, message.wParam, 0, 0, 0);
}

void TKaveloDemoForm::WMOverlayElementMouseDown(const KaveloNotifyEvent &message)
{
    logNotification(message);
}

void TKaveloDemoForm::WMOverlayElementMouseMove(const KaveloNotifyEvent &message)
{
    logNotification(message);
}

void TKaveloDemoForm::WMOverlayElementMouseUp(const KaveloNotifyEvent &message)
{
    logNotification(message);
}

// For this message lParam is a status, not a mouse position; the log gets the raw value together
// with the type that tells them apart.
void TKaveloDemoForm::WMOverlayElementStatusChanged(const KaveloNotifyEvent &message)
{
    logNotification(message);
}
