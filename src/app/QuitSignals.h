#pragma once

#include <QObject>
#include <QSocketNotifier>

#include <array>
#include <memory>

#include <signal.h>

// SIGTERM, SIGINT and SIGHUP end Tavrel the way its Quit menu item does, so that the history
// still being written is finished and the socket and its lock are removed. The handler only
// writes a byte to a pipe; the main loop reads it and emits quitRequested().
class QuitSignals : public QObject {
    Q_OBJECT

public:
    static constexpr std::array<int, 3> caught{SIGTERM, SIGINT, SIGHUP};

    // Catches the signals from now on; one object at a time.
    explicit QuitSignals(QObject* parent = nullptr);
    // Puts back what was there before.
    ~QuitSignals() override;
    QuitSignals(const QuitSignals&) = delete;
    QuitSignals& operator=(const QuitSignals&) = delete;

    // False when the pipe could not be made, and the signals keep their default action.
    bool isCatching() const { return m_notifier != nullptr; }

Q_SIGNALS:
    void quitRequested();

private:
    void drain();

    std::array<int, 2> m_pipe{-1, -1};
    std::array<struct sigaction, caught.size()> m_previous{};
    std::unique_ptr<QSocketNotifier> m_notifier;
};
