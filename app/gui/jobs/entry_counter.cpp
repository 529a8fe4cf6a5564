/*
 * Counts entries on one worker thread started in the constructor. count() queues a pattern under
 * the mutex and wakes the worker, which takes one job at a time and walks it with countEntry,
 * polling stopWalk_. Each result is posted as a queued call on the object's thread that emits
 * counted, and emits finished once nothing is pending. cancel() bumps generation_, so results of
 * any walk begun earlier are dropped both on the worker and in the posted call; pending_ counts
 * queued plus running jobs.
 */
#include "jobs/entry_counter.h"

#include <QMetaObject>

namespace vardo::gui {

EntryCounter::EntryCounter(QObject* parent) : QObject(parent), worker_([this] { run(); }) {}

EntryCounter::~EntryCounter() {
    {
        std::lock_guard lock(mutex_);
        // quit_ is set under the lock so the worker, waiting or just finished walking, sees it and
        // returns without posting.
        quit_ = true;
        queue_.clear();
    }
    stopWalk_ = true;
    wake_.notify_all();
    worker_.join();
}

void EntryCounter::count(quint64 id, const std::string& pattern) {
    {
        std::lock_guard lock(mutex_);
        queue_.emplace_back(id, pattern);
    }
    ++pending_;
    wake_.notify_one();
}

void EntryCounter::cancel() {
    std::lock_guard lock(mutex_);
    // Queued jobs leave pending_ at once; the running one is subtracted by the worker when it sees
    // the changed generation.
    pending_ -= static_cast<int>(queue_.size());
    queue_.clear();
    ++generation_;
    stopWalk_ = true;
}

void EntryCounter::run() {
    for (;;) {
        std::pair<quint64, std::string> job;
        quint64 generation = 0;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return quit_ || !queue_.empty(); });
            if (quit_) return;
            job = std::move(queue_.front());
            queue_.pop_front();
            generation = generation_;
            // Reset for each job taken, so a stop meant for an earlier walk does not end this one.
            stopWalk_ = false;
        }
        app::EntryCount c;
        const bool found = app::countEntry(job.second, c, &stopWalk_);
        std::lock_guard lock(mutex_);
        // The destructor may have run during the walk: return without touching the object further.
        if (quit_) return;
        if (generation != generation_) {  // cancelled while it ran
            --pending_;
            continue;
        }
        // last is true only when this was the sole job counted in pending_.
        const bool last = --pending_ == 0;
        QMetaObject::invokeMethod(
            this,
            [this, id = job.first, c, found, last, generation] {
                {
                    std::lock_guard lock(mutex_);
                    // Checked again here because cancel may run between posting and delivery.
                    if (generation != generation_) return;
                }
                emit counted(id, c.folders, c.files, c.kb, found);
                // pending_ is read again since count() may have queued more after this result was
                // posted.
                if (last && pending_.load() == 0) emit finished();
            },
            Qt::QueuedConnection);
    }
}

}  // namespace vardo::gui
