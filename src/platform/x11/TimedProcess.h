#pragma once

#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QTimer>

#include <chrono>
#include <functional>

// A helper program that may hang, run without the main thread ever waiting for it. Tells once, on
// a later turn of the loop, whether the helper ran to a successful end within the time limit. A
// helper still running when its time is up, or when this object goes, is killed and left to end
// by itself: its process object goes once it has ended. Deletes itself once it has told.
class TimedProcess : public QObject {
public:
    using Done = std::function<void(bool succeeded)>;

    TimedProcess(std::chrono::milliseconds limit, Done done, QObject* parent = nullptr);
    ~TimedProcess() override;

    void start(const QString& program, const QStringList& arguments);

private:
    void finish(bool succeeded);

    // Not a child: deleting a running QProcess waits for it.
    QPointer<QProcess> m_process;
    QTimer m_limit;
    Done m_done;
};
