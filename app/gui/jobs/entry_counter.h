// Counts a data job's entries on a thread of its own, so that a folder of any size never
// holds up the windows; each result comes back on the window thread. Destroying the
// counter (closing the editor) stops the walk and waits for it first.
#pragma once
#include <QObject>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "vardo/app/data_size.h"

namespace vardo::gui {

class EntryCounter : public QObject {
    Q_OBJECT
public:
    explicit EntryCounter(QObject* parent = nullptr);
    ~EntryCounter() override;

    // Queues one entry's source pattern under the caller's id.
    void count(quint64 id, const std::string& pattern);
    // Drops everything queued and stops the walk under way; no result of it arrives.
    void cancel();
    bool busy() const { return pending_.load() > 0; }

signals:
    void counted(quint64 id, qint64 folders, qint64 files, qint64 kb, bool found);
    void finished();

private:
    void run();
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::pair<quint64, std::string>> queue_;
    std::atomic<bool> stopWalk_{false};
    std::atomic<int> pending_{0};
    quint64 generation_ = 0;  // bumped by cancel: results of older walks are dropped
    bool quit_ = false;
    std::thread worker_;
};

}  // namespace vardo::gui
