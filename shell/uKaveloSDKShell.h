// The shell's console window: the output pane above a one-line entry with the recent lines.
#pragma once

#include "commandprocessor.h"
#include "forwardedframe.h"

#include <QMargins>
#include <QStringList>
#include <QWidget>

#include <memory>
#include <string>

class InstanceServer;
class QDBusConnection;
class ShellBusObject;
class QComboBox;
class QLabel;
class QPlainTextEdit;

class TSDKShellForm : public QWidget
{
    Q_OBJECT
public:
    // arguments: the command line after the program name; with any, they are joined and run
    // at start and the window starts minimised. endProcess ends the process on EXIT (at once
    // with exit code 0 unless given).
    explicit TSDKShellForm(const QStringList &arguments,
        CommandProcessor::ProcessEnder endProcess = {}, QWidget *parent = nullptr);
    ~TSDKShellForm() override;

    // Takes over the listening socket of the single-instance channel: lines forwarded by later
    // starts are run through WMCopyData.
    void listenForOtherStarts(int listenSocket);
    // Offers the shell of the display on the bus (see ShellBusObject): lines called there run as
    // forwarded ones, in the shell's own folder. Says once on stderr why there is no interface
    // when the bus or the display's name cannot be had.
    void offerOnBus(const QDBusConnection &connection, const std::string &display);

    // Runs a line forwarded by a later start, its relative file names in the sender's folder
    // (none: the shell's own), then minimises the window. A line whose folder cannot be entered
    // is not run.
    ForwardedReply WMCopyData(const QString &text, const std::string &folder = {});
    // The entry's key handler: Enter runs the entry's text and empties it. Returns true when the
    // key was taken; every other key keeps the drop-down list's own behaviour.
    bool ScriptEditComboBoxKeyDown(int key, Qt::KeyboardModifiers shift);

    // Shows output lines not yet in the pane (they are otherwise shown once per event-loop turn).
    void flushOutput();

    CommandProcessor &processor() { return FProcessor; }

    QPlainTextEdit *ScriptHistoryMemo = nullptr;
    QLabel *Panel1 = nullptr;
    QComboBox *ScriptEditComboBox = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate(const QStringList &arguments);
    void outputAppended(const QString &line);
    // Sizes the window so that it is the outer size with the frame the window manager gave it, and
    // centres the frame the first time the frame is known.
    void fitFrame();

    CommandProcessor FProcessor;
    std::unique_ptr<InstanceServer> FServer;
    std::unique_ptr<ShellBusObject> FBusObject;
    QStringList FPendingOutput;
    bool FFlushScheduled = false;
    QMargins FFrame; // the frame fitted to, none yet
};
