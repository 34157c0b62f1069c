/*
 * Builds the shell's window and runs its lines through FProcessor, whether they come from the
 * arguments, the entry, another start or the bus. Output comes back by a signal: outputAppended
 * collects the lines, and flushOutput writes them to the pane in one go from the event loop. The
 * constructor builds the controls before it calls FormCreate; listenForOtherStarts and offerOnBus
 * follow on the finished form, and both lead to WMCopyData. The event filter turns Enter into a
 * run and window events into fitFrame, which sets size and place once the frame is known.
 */
#include "uKaveloSDKShell.h"

#include "callerfolder.h"
#include "fixedheightdelegate.h"
#include "instanceserver.h"
#include "shellbus.h"
#include "uKavelo.h"
#include "windowtransparency.h"

#include <QComboBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPlainTextEdit>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>
#include <QWindow>

#include <cstdio>

namespace {

// Appended to the recent lines in this order, so the first one stands above the others in the
// drop-down list.
const char *const ExampleLines[] = {
    "CLEAR",
    "POINT 50 50 1 255",
    "LINE 0 0 SCREENWIDTH SCREENHEIGHT 0",
    "RECTANGLE 100 110 200 220 65535",
    "ELLIPSE 250 200 400 300 65280",
    "POLYLINE 3 10 11 100 50 30 200 400",
    "TEXT SCREENCENTERX SCREENCENTERY ''Let's DANCE'' ''Arial'' 36 0 1 16711680",
    "BITMAPBYFILENAME 100 300 ''ruler.bmp'' 16711935",
    "OPERATION OVERLAYELEMENT_OPERATION_ISFILLED PREVIOUSCREATEDELEMENT TRUE 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETTRANSPARENT PREVIOUSCREATEDELEMENT 50 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETCOLOR PREVIOUSCREATEDELEMENT 0 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETAUTOHIDE PREVIOUSCREATEDELEMENT TRUE 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETTRANSPARENT PREVIOUSCREATEDELEMENT 50 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_SETCLICKTHROUGH PREVIOUSCREATEDELEMENT TRUE 0 0",
    "OPERATION OVERLAYELEMENT_OPERATION_DELETE PREVIOUSCREATEDELEMENT 0 0 0",
    "EXIT",
};

const char *const HomePage = "https://www.kavelo.example/";

// The window's outer size, frame included. Until the window manager tells the real frame, the
// usual one (4-pixel borders, 31-pixel caption) is assumed.
constexpr int OuterWidth = 803;
constexpr int OuterHeight = 359;
// The client area is the outer size less the assumed frame: 803 - 2 * 4 = 795 wide and 359 - 31 -
// 2 * 4 = 320 high.
constexpr int ClientWidth = 795;
constexpr int ClientHeight = 320;
constexpr int PanelHeight = 22;
constexpr int EntryWidth = 795;
constexpr int ItemHeight = 14;

// Sized in pixels, not points, so that the text fits the fixed heights of the rows and the panel
// whatever the screen's resolution. The style hint lets Qt pick another typewriter font where
// Courier New is not installed.
QFont consoleFont()
{
    QFont font(QStringLiteral("Courier New"));
    font.setPixelSize(11);
    font.setStyleHint(QFont::TypeWriter);
    font.setFixedPitch(true);
    return font;
}

// Works on a copy of the palette; the widget changes only with setPalette. The button roles are
// set as well because a combo box may draw with them.
void paintWhiteOnBlack(QWidget *widget)
{
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, Qt::black);
    palette.setColor(QPalette::Window, Qt::black);
    palette.setColor(QPalette::Text, Qt::white);
    palette.setColor(QPalette::WindowText, Qt::white);
    palette.setColor(QPalette::ButtonText, Qt::white);
    palette.setColor(QPalette::Button, Qt::black);
    widget->setPalette(palette);
}

} // namespace

TSDKShellForm::TSDKShellForm(
    const QStringList &arguments, CommandProcessor::ProcessEnder endProcess, QWidget *parent)
    : QWidget(parent)
    , FProcessor(
          [this](int percent, bool clickThrough) {
              return SetWindowTransparency(this, percent, clickThrough);
          },
          std::move(endProcess))
{
    setObjectName(QStringLiteral("SDKShellForm"));
    setWindowTitle(QStringLiteral("Kavelo"));
    setFont(consoleFont());
    setBackgroundRole(QPalette::Button);
    setAutoFillBackground(true);
    resize(ClientWidth, ClientHeight);

    ScriptHistoryMemo = new QPlainTextEdit(this);
    ScriptHistoryMemo->setObjectName(QStringLiteral("ScriptHistoryMemo"));
    ScriptHistoryMemo->setFrameShape(QFrame::NoFrame);
    ScriptHistoryMemo->setReadOnly(true);
    ScriptHistoryMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    // With undo on, the document would keep the text that flushOutput removes, and the budget
    // would no longer bound the memory.
    ScriptHistoryMemo->document()->setUndoRedoEnabled(false);
    ScriptHistoryMemo->setFont(consoleFont());
    paintWhiteOnBlack(ScriptHistoryMemo);

    Panel1 = new QLabel(QStringLiteral("Panel1"), this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setAlignment(Qt::AlignCenter);
    Panel1->setFixedHeight(PanelHeight);

    ScriptEditComboBox = new QComboBox(Panel1);
    ScriptEditComboBox->setObjectName(QStringLiteral("ScriptEditComboBox"));
    ScriptEditComboBox->setEditable(true);
    // The entry adds lines itself: the combo box must neither insert nor rescan on its own.
    ScriptEditComboBox->setInsertPolicy(QComboBox::NoInsert);
    // Must follow setEditable, which creates the line edit that the completer belongs to. Without
    // a completer, the text typed is run as typed, not completed from an earlier line.
    ScriptEditComboBox->setCompleter(nullptr);
    ScriptEditComboBox->setDuplicatesEnabled(true);
    ScriptEditComboBox->setGeometry(0, 0, EntryWidth, PanelHeight);
    ScriptEditComboBox->setFixedSize(EntryWidth, PanelHeight);
    ScriptEditComboBox->setFont(consoleFont());
    paintWhiteOnBlack(ScriptEditComboBox);
    if (auto *view = qobject_cast<QListView *>(ScriptEditComboBox->view())) {
        view->setUniformItemSizes(true);
        // A view does not take ownership of its delegate; as the view's child it is deleted with
        // it.
        view->setItemDelegate(new FixedHeightDelegate(ItemHeight, view));
    }
    // The model stays the processor's own: the combo box only shows it, which is why the
    // destructor deletes the controls first.
    ScriptEditComboBox->setModel(&FProcessor.recentLines());
    ScriptEditComboBox->installEventFilter(this);
    // Both are watched, since a key press can be delivered to the combo box or to the line edit
    // inside it.
    ScriptEditComboBox->lineEdit()->installEventFilter(this);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(ScriptHistoryMemo, 1);
    layout->addWidget(Panel1);

    connect(
        &FProcessor.outputLines(), &OutputLines::appended, this, &TSDKShellForm::outputAppended);

    // Comes last: it writes output and may run a line, so the pane, the entry and the signal's
    // connection must be in place.
    FormCreate(arguments);
}

TSDKShellForm::~TSDKShellForm()
{
    // The entry shows the processor's model: remove the controls while the model still lives.
    FServer.reset();
    // Both ways in for lines from outside close before the controls go, so that no such line runs
    // on a half-removed window.
    FBusObject.reset();
    // Takes the combo box with it, which is its child.
    delete Panel1;
    delete ScriptHistoryMemo;
}

void TSDKShellForm::FormCreate(const QStringList &arguments)
{
    setWindowTitle(QStringLiteral("Kavelo Script"));
    if (QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    // The frame is known only once the window manager has framed the window.
    winId();
    // Calling winId() has created the native window; before that, windowHandle() could be null.
    windowHandle()->installEventFilter(this);

    RecentLinesModel &recent = FProcessor.recentLines();
    for (const char *line : ExampleLines)
        recent.append(QString::fromLatin1(line));
    // A combo box picks a row by itself when an empty model gets its first lines; the entry must
    // start with nothing picked and no text.
    ScriptEditComboBox->setCurrentIndex(-1);
    ScriptEditComboBox->clearEditText();

    Kavelo_Clear();

    OutputLines &output = FProcessor.outputLines();
    output.append(QStringLiteral("Kavelo SDK Shell"));
    output.append(QStringLiteral("Homepage: ") + QLatin1String(HomePage));
    output.append(QString());

    if (!arguments.isEmpty()) {
        QString text;
        // The same form as a forwarded line: the arguments "CLEAR" and "EXIT" give "CLEAR EXIT ",
        // with a blank at the end.
        for (const QString &argument : arguments)
            text += argument + QLatin1Char(' ');
        FProcessor.ExecuteCommandLine(text);
        // A start with arguments comes up minimized, as the window also is after a forwarded line.
        setWindowState(windowState() | Qt::WindowMinimized);
    }

    ScriptEditComboBox->setFocus();
}

void TSDKShellForm::listenForOtherStarts(int listenSocket)
{
    FServer = std::make_unique<InstanceServer>(listenSocket,
        InstanceServer::CommandHandler([this](const QString &line, const std::string &folder) {
            return WMCopyData(line, folder);
        }));
}

void TSDKShellForm::offerOnBus(const QDBusConnection &connection, const std::string &display)
{
    // Bus callers give no folder and get only the answer; whether the line ran is not passed on.
    auto object = std::make_unique<ShellBusObject>(
        display, [this](const QString &line) { return WMCopyData(line).answer; });
    const QString why = object->offer(connection);
    if (!why.isEmpty()) {
        std::fprintf(stderr, "KaveloSDKShell: no D-Bus interface: %s\n", qPrintable(why));
        return;
    }
    // Kept only when the offer succeeded. Otherwise the object is destroyed on return and the
    // shell goes on without the bus.
    FBusObject = std::move(object);
}

// Runs a line from outside the window. The reply starts as not run, and is returned so when the
// sender's folder cannot be entered. The inner block ends the CallerFolder's life before the
// window is minimized.
ForwardedReply TSDKShellForm::WMCopyData(const QString &text, const std::string &folder)
{
    ForwardedReply reply;
    {
        const CallerFolder callerFolder(folder);
        if (!callerFolder.entered())
            return reply;
        reply.ran = true;
        reply.answer = FProcessor.ExecuteCommandLine(text);
    }
    showMinimized();
    return reply;
}

// Returns true when the key was used, which makes the event filter stop it. Key_Return is the main
// key, Key_Enter the one on the keypad.
bool TSDKShellForm::ScriptEditComboBoxKeyDown(int key, Qt::KeyboardModifiers shift)
{
    Q_UNUSED(shift); // Enter runs the line whatever the modifier keys.
    if (key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    const QString line = ScriptEditComboBox->currentText();
    FProcessor.ExecuteCommandLine(line);
    // No line stays picked either: the arrow keys start again from the top of the list.
    ScriptEditComboBox->setCurrentIndex(-1);
    ScriptEditComboBox->clearEditText();
    return true;
}

void TSDKShellForm::flushOutput()
{
    // Cleared before anything else, so that a line arriving from now on schedules a flush of its
    // own.
    FFlushScheduled = false;
    if (FPendingOutput.isEmpty())
        return;
    ScriptHistoryMemo->appendPlainText(FPendingOutput.join(QLatin1Char('\n')));
    FPendingOutput.clear();
    // The pane holds what the output lines hold: the oldest lines go beyond their budget (a line
    // and its end count as a block).
    QTextDocument *document = ScriptHistoryMemo->document();
    const int over = document->characterCount() - int(OutputLines::MaxCharacters);
    // Position over - 1 is the last character too many; the block after the one holding it is the
    // first to stay, so only whole lines go. With 5 too many and a first line "abc" (4 with its
    // end), the second line goes too. If no block follows, nothing is removed.
    const QTextBlock firstKept = over > 0 ? document->findBlock(over - 1).next() : QTextBlock();
    if (firstKept.isValid()) {
        QTextCursor cursor(document);
        // A new cursor stands at position 0, so keeping the anchor there selects all text before
        // the first kept line.
        cursor.setPosition(firstKept.position(), QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

void TSDKShellForm::fitFrame()
{
    const QMargins frame = windowHandle() ? windowHandle()->frameMargins() : QMargins();
    // Null margins mean that no frame is known yet. An unchanged frame is left alone, or each move
    // by the user would be undone.
    if (frame.isNull() || frame == FFrame)
        return;
    FFrame = frame;
    const QSize outer(OuterWidth, OuterHeight);
    // Centred whenever the frame changes (a window manager may tell a first guess before it has
    // decorated the window); a move by the user is kept. The client area is placed, not the frame:
    // a request for the frame's corner that reaches the window manager before it has framed the
    // window would be taken for the client's corner.
    QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen) {
        resize(outer.shrunkBy(frame));
        return;
    }
    // The frame's margins come off the centred outer rectangle: with 4 pixels at the left, right
    // and bottom and 35 at the top, 803 x 359 leaves 795 x 320.
    setGeometry(
        QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, outer, screen->availableGeometry())
            .marginsRemoved(frame));
}

bool TSDKShellForm::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == windowHandle()) {
        // Queued, so that fitFrame does not change the geometry while the window is still handling
        // this event. The false below lets the window handle it as usual.
        if (event->type() == QEvent::Move || event->type() == QEvent::Resize
            || event->type() == QEvent::Expose)
            QMetaObject::invokeMethod(this, &TSDKShellForm::fitFrame, Qt::QueuedConnection);
        return false;
    }
    if (event->type() == QEvent::KeyPress
        && (watched == ScriptEditComboBox || watched == ScriptEditComboBox->lineEdit())) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        // A used Enter stops here, so the combo box does not act on it as well.
        if (ScriptEditComboBoxKeyDown(keyEvent->key(), keyEvent->modifiers()))
            return true;
    }
    return QWidget::eventFilter(watched, event);
}

void TSDKShellForm::outputAppended(const QString &line)
{
    FPendingOutput.append(line);
    // One flush serves all lines that arrive before the event loop runs it: 500 lines in one run
    // cost one change to the pane, not 500.
    if (FFlushScheduled)
        return;
    FFlushScheduled = true;
    QMetaObject::invokeMethod(this, &TSDKShellForm::flushOutput, Qt::QueuedConnection);
}
