#pragma once

// Redraw requests of the lift threads, collected for the GUI thread. Any thread may ask;
// the first request after a drain calls the notifier (which posts one event to the
// window), so a burst of reports costs one event and one repaint, and a steady stream of
// them one drain per repaint interval.

#include <cstddef>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

class CViewRequests {
public:
    enum Piece : unsigned { Car = 1, FloorMarks = 2, StatusIcon = 4 };

    // Lift id -> pieces to redraw, in id order; cleared, it keeps its room, so a steady stream
    // of requests allocates nothing once it has held as many lifts as a drain brings.
    class Pieces {
    public:
        void Add(int liftId, unsigned piece);
        // 0 for a lift not asked for.
        unsigned Of(int liftId) const noexcept;
        bool empty() const noexcept { return m_Items.empty(); }
        std::size_t size() const noexcept { return m_Items.size(); }
        void clear() noexcept { m_Items.clear(); }

    private:
        std::vector<std::pair<int, unsigned>> m_Items;
    };

    struct Batch {
        Pieces pieces;
        bool repaint = false;
        bool fit = false;
        bool Empty() const noexcept { return pieces.empty() && !repaint && !fit; }
    };

    // Called, outside the lock, on the first request after a drain.
    void SetNotifier(std::function<void()> notify);

    void Ask(int liftId, Piece piece);
    void AskRepaint(bool fit);
    // Everything asked since the last drain, into `batch` (what it held is dropped; its room
    // goes to the requests for the next interval); the next request notifies again. With
    // `hold` a drain that found requests keeps the notifier quiet: the caller drains again on
    // its own time, and a drain that finds nothing lets the next request notify.
    void Take(Batch& batch, bool hold = false);

private:
    void Added(std::unique_lock<std::mutex>& lock);

    std::mutex m_Lock;
    Batch m_Batch;
    bool m_Notified = false;
    std::function<void()> m_Notify;
};
