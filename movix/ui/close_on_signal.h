#pragma once

// SIGTERM, SIGINT and SIGHUP end the monitor the way closing its window does (threads
// stopped, servers released, placement saved) instead of killing it on the spot.

#include <QObject>

#include <functional>

class QSocketNotifier;

class CCloseOnSignal final : public QObject {
    Q_OBJECT

public:
    // `close` runs on the GUI thread when one of the signals arrives.
    explicit CCloseOnSignal(std::function<void()> close);
    ~CCloseOnSignal() override;

private:
    std::function<void()> m_Close;
    QSocketNotifier* m_Notifier = nullptr;
};
