// A host program of the library's tests running in a process of its own, and what it printed so
// far: its notifications as lines "notify <message> <id> <value>", and its standard error.
#pragma once

#include "uKavelo.h"

#include <QProcess>
#include <QTest>

#include <climits>
#include <vector>

struct Note
{
    int message;
    int id;
    uint32_t value;
    bool operator==(const Note &) const = default;
};

// A host program running in a process of its own, and what it printed so far.
class Host
{
public:
    ~Host()
    {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    void start(const QStringList &command, const QProcessEnvironment &environment)
    {
        m_process.setProcessEnvironment(environment);
        m_process.start(command.first(), command.mid(1));
    }

    QProcess &process() { return m_process; }

    // The complete lines of standard output.
    QList<QByteArray> lines()
    {
        read();
        QList<QByteArray> out = m_out.left(m_out.lastIndexOf('\n') + 1).split('\n');
        out.removeLast();
        return out;
    }

    // The id the host said it drew, or -1 before it said so.
    int readyId()
    {
        for (const QByteArray &line : lines()) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 2 && words[0] == "ready")
                return words[1].toInt();
        }
        return -1;
    }

    std::vector<Note> notes()
    {
        std::vector<Note> out;
        for (const QByteArray &line : lines()) {
            const QList<QByteArray> words = line.split(' ');
            if (words.size() == 4 && words[0] == "notify")
                out.push_back({ words[1].toInt(), words[2].toInt(), uint32_t(words[3].toInt()) });
        }
        return out;
    }

    // The messages of the pointer notifications of one element other than moves, in order.
    QByteArray pointerMessages(int id)
    {
        QByteArrayList out;
        for (const Note &n : notes()) {
            if (n.id == id && n.message != WM_OVERLAYELEMENT_STATUSCHANGED
                && n.message != WM_OVERLAYELEMENT_MOUSEMOVE)
                out.append(QByteArray::number(n.message));
        }
        return out.join(' ');
    }

    // Runs a line of the script language in a host that reads them from its input (scripthost)
    // and returns the result it printed; INT_MIN when it printed none in time.
    int run(const QByteArray &line)
    {
        const qsizetype before = results().size();
        m_process.write(line + '\n');
        if (!QTest::qWaitFor([&] { return results().size() > before; }, 30000))
            return INT_MIN;
        return results().at(before);
    }

    // How often standard error holds text so far.
    qsizetype saidOnError(const QByteArray &text)
    {
        read();
        return m_err.count(text);
    }

    QByteArray standardError()
    {
        read();
        return m_err;
    }

    // What to show when something is missing.
    QByteArray diagnostics()
    {
        read();
        return "host's standard error: [" + m_err + "], standard output: [" + m_out + "]";
    }

private:
    QList<int> results()
    {
        QList<int> out;
        for (const QByteArray &line : lines()) {
            if (line.startsWith("result "))
                out.append(line.mid(7).toInt());
        }
        return out;
    }

    void read()
    {
        m_out += m_process.readAllStandardOutput();
        m_err += m_process.readAllStandardError();
    }

    QProcess m_process;
    QByteArray m_out;
    QByteArray m_err;
};

