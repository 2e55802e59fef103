/*
 * Runs the program's single main loop. Each turn of HandleMessage pumps SDL events into a FIFO of
 * messages and runs calls handed over by other threads. It then moves due delayed messages into
 * the queue and runs one message. When nothing is queued it paints invalid windows once their
 * frame is due, then fires one due timer, and otherwise blocks on the platform until the earliest
 * pending deadline. Input is routed to sinks registered by window id, and every handler runs
 * through Guard so an exception is reported instead of ending the loop.
 */
#include "runtime/application.h"

#include <algorithm>
#include <climits>

#include "platform/clock.h"
#include "platform/exception.h"
#include "platform/keyboard.h"
#include "platform/messagebox.h"
#include "platform/window.h"
#include "runtime/forms.h"
#include "runtime/timer.h"

namespace sauno {

TApplication& TApplication::Instance()
{
    // A function-local static, built on the first call and shared by every caller.
    static TApplication application;
    return application;
}

void TApplication::Initialize()
{
    // Initialize must run on the thread that will run the loop, because that thread's id is
    // recorded here.
    mainThread_ = std::this_thread::get_id();
    platform::InitVideo();
}

void TApplication::Run()
{
    if (mainForm_) mainForm_->Show();
    while (!terminated_) HandleMessage(-1);
}

void TApplication::ProcessMessages()
{
    // HandleMessage(0) never blocks and returns false only when it found nothing to do, so this
    // drains all pending work.
    while (HandleMessage(0)) {
    }
}

bool TApplication::HandleMessage(int timeoutMs)
{
    PumpPlatformEvents();
    // Hand-overs end the turn at once, so a thread blocked in Synchronize waits for no queued
    // message or paint.
    if (RunHandOvers()) return true;
    QueueDueMessages(platform::PerformanceCounter());
    if (!queue_.empty()) {
        Message message = std::move(queue_.front());
        queue_.pop_front();
        // The flag is restored after the handler, because a handler that calls ProcessMessages
        // nests this function.
        const bool outer = handlingInput_;  // a handler may run the loop itself
        handlingInput_ = message.input;
        Guard(message.call);
        handlingInput_ = outer;
        return true;
    }
    if (!invalid_.empty()) {
        const int64_t now = platform::PerformanceCounter();
        if (now >= PaintDue()) {
            PaintInvalid(now);
            return true;
        }
    }
    if (FireDueTimer()) return true;
    if (timeoutMs == 0) return false;

    // The first of the next timer, due message and paint.
    int64_t wakeNs = INT64_MAX;
    if (!delayed_.empty()) wakeNs = delayed_.begin()->first;
    if (!invalid_.empty()) wakeNs = std::min(wakeNs, PaintDue());
    int wait = MillisecondsToNextTimer();
    if (wakeNs != INT64_MAX) {
        // Rounds up: 1.2 ms left gives (1'200'000 + 999'999) / 1'000'000 = 2 ms, so the wait never
        // ends just before the deadline and spins. An overdue time clamps to 0.
        const int64_t ms = (wakeNs - platform::PerformanceCounter() + 999'999) / 1'000'000;
        const int soon = static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
        // A wait of -1 means no timer, so any deadline replaces it outright.
        wait = wait < 0 ? soon : std::min(wait, soon);
    }
    // With a negative timeoutMs and no deadline, the wait stays -1 and WaitEvent blocks until an
    // event comes.
    if (timeoutMs > 0) wait = wait < 0 ? timeoutMs : std::min(wait, timeoutMs);
    SDL_Event event;
    if (platform::WaitEvent(event, wait)) {
        // Handled in order with whatever else has arrived.
        DispatchPlatformEvent(event);
        return true;
    }
    // A timed-out wait usually means a timer came due meanwhile.
    return FireDueTimer();
}

void TApplication::QueueDueMessages(int64_t now)
{
    while (!delayed_.empty() && delayed_.begin()->first <= now) {
        queue_.push_back({std::move(delayed_.begin()->second), false});
        delayed_.erase(delayed_.begin());
    }
}

int64_t TApplication::PaintDue() const
{
    if (invalid_.empty()) return INT64_MAX;
    // With no frame period, any invalid window is due at once.
    if (framePeriodNs_ == 0) return INT64_MIN;
    int64_t due = lastPaintNs_ + framePeriodNs_;
    // The hold is skipped when input caused the invalidation, so a typed key repaints within one
    // period.
    if (!inputInvalidated_) due = std::max(due, holdUntilNs_);
    return due;
}

void TApplication::PaintInvalid(int64_t now)
{
    lastPaintNs_ = now;
    inputInvalidated_ = false;
    if (framePeriodNs_ == 0) {
        // One window per turn, as soon as nothing else is pending.
        WindowEventSink* sink = *invalid_.begin();
        invalid_.erase(invalid_.begin());
        Guard([sink] { sink->Paint(); });
        return;
    }
    // Every window of the frame, so that a hidden or empty one does not take a later one's turn.
    // A window that goes while another paints leaves the set (UnregisterWindow).
    frameSinks_.clear();
    // Swapping lets windows invalidated by these paints collect in the emptied invalid_ for the
    // next frame.
    frameSinks_.swap(invalid_);
    while (!frameSinks_.empty()) {
        WindowEventSink* sink = *frameSinks_.begin();
        frameSinks_.erase(frameSinks_.begin());
        Guard([sink] { sink->Paint(); });
    }
}

void TApplication::PumpPlatformEvents()
{
    SDL_Event event;
    while (platform::PollEvent(event)) DispatchPlatformEvent(event);
}

void TApplication::DispatchPlatformEvent(const SDL_Event& event)
{
    // The wake event only ends a WaitEvent; it carries nothing.
    if (event.type == platform::WakeEventType()) return;
    if (event.type == SDL_QUIT) {
        // Quit is queued as input, so it runs after the events that arrived before it.
        queue_.push_back({[this] { Terminate(); }, true});
        return;
    }
    uint32_t windowId = 0;
    switch (event.type) {
        case SDL_KEYDOWN:
        case SDL_KEYUP: windowId = event.key.windowID; break;
        case SDL_MOUSEMOTION: windowId = event.motion.windowID; break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP: windowId = event.button.windowID; break;
        case SDL_MOUSEWHEEL: windowId = event.wheel.windowID; break;
        case SDL_TEXTINPUT: windowId = event.text.windowID; break;
        case SDL_WINDOWEVENT: windowId = event.window.windowID; break;
        default:
            // Joystick and controller events only: the rest of the platform's traffic is not ours.
            if (OnDeviceEvent && event.type >= SDL_JOYAXISMOTION && event.type < SDL_FINGERDOWN)
                queue_.push_back({[this, event] {
                                      if (OnDeviceEvent) OnDeviceEvent(event);
                                  },
                                  true});
            return;
    }
    // Copy: the event is handled as a message of its own, after those queued before it.
    queue_.push_back({[this, event, windowId] {
                          if (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP)
                              keyboard::SetVirtualKeyState(keyboard::KeyEntryFromSdl(event.key.keysym.sym),
                                                           event.type == SDL_KEYDOWN);
                          if (event.type == SDL_MOUSEBUTTONDOWN || event.type == SDL_MOUSEBUTTONUP)
                              keyboard::SetMouseButtonState(event.button.button, event.type == SDL_MOUSEBUTTONDOWN);
                          if (event.type == SDL_WINDOWEVENT && event.window.event == SDL_WINDOWEVENT_FOCUS_LOST)
                              keyboard::ReleaseAll();  // releases made elsewhere never reach us
                          // The window is looked up when the message runs, so a window
                          // unregistered in between gets nothing.
                          auto it = windows_.find(windowId);
                          if (it != windows_.end()) it->second->HandleEvent(event);
                      },
                      true});
}

void TApplication::PostMessage(std::function<void()> message) { queue_.push_back({std::move(message), false}); }

void TApplication::PostMessageAt(int64_t dueNs, std::function<void()> message)
{
    delayed_.emplace(dueNs, std::move(message));
}

void TApplication::Synchronize(const std::function<void()>& call)
{
    if (IsMainThread()) {
        call();
        return;
    }
    // Held by a shared pointer so the entry stays valid both in the queue and here until the
    // promise is set.
    auto handOver = std::make_shared<HandOver>();
    handOver->call = call;
    std::future<void> done = handOver->done.get_future();
    {
        std::lock_guard lock(handOverLock_);
        handOvers_.push_back(handOver);
    }
    // The condition variable serves ServeHandOversUntil, and the wake serves a main thread blocked
    // in WaitEvent.
    handOverSignal_.notify_all();
    platform::WakeEventLoop();
    // Rethrows on this thread any exception the call raised on the main thread.
    done.get();
}

bool TApplication::RunHandOvers()
{
    bool any = false;
    while (true) {
        std::shared_ptr<HandOver> next;
        {
            std::lock_guard lock(handOverLock_);
            if (handOvers_.empty()) break;
            next = handOvers_.front();
            handOvers_.pop_front();
        }
        any = true;
        try {
            next->call();
            next->done.set_value();
        } catch (...) {
            // The exception goes to the calling thread instead of Guard.
            next->done.set_exception(std::current_exception());
        }
    }
    return any;
}

void TApplication::ServeHandOversUntil(const std::function<bool()>& done)
{
    while (!done()) {
        RunHandOvers();
        std::unique_lock lock(handOverLock_);
        // Rechecks done at least every millisecond, and sooner when a hand-over arrives.
        handOverSignal_.wait_for(lock, std::chrono::milliseconds(1), [this] { return !handOvers_.empty(); });
    }
    // Hand-overs queued just before done turned true still run.
    RunHandOvers();
}

void TApplication::HandleException(const std::exception& error)
{
    if (OnException) {
        OnException(error.what());
        return;
    }
    platform::ShowMessageBox("Sauno", error.what(), platform::MessageKind::Error);
}

void TApplication::HandleException(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        HandleException(e);
    } catch (...) {
        // Exceptions not derived from std::exception are still reported.
        HandleException(Exception("Unknown error"));
    }
}

void TApplication::Guard(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        HandleException(std::current_exception());
    }
}

void TApplication::RegisterWindow(uint32_t windowId, WindowEventSink* sink) { windows_[windowId] = sink; }

void TApplication::RegisterWindow(platform::Window& window, WindowEventSink* sink)
{
    RegisterWindow(window.Id(), sink);
    // After Remake, the sink is routed by the window's new id and the old id is dropped.
    window.OnRemade = [this, &window, sink](uint32_t oldId) {
        windows_.erase(oldId);
        windows_[window.Id()] = sink;
    };
}

void TApplication::UnregisterWindow(uint32_t windowId)
{
    auto it = windows_.find(windowId);
    if (it == windows_.end()) return;
    // The sink leaves both paint sets, so a paint loop in progress never reaches it.
    invalid_.erase(it->second);
    frameSinks_.erase(it->second);
    windows_.erase(it);
}

void TApplication::Invalidate(WindowEventSink* sink)
{
    if (invalid_.empty() && !inputInvalidated_) {
        // A change to a picture that stood still waits a period for those that follow it; one
        // that continues a moving picture waits for nothing but the period.
        const int64_t now = platform::PerformanceCounter();
        constexpr int64_t stillNs = 100'000'000;
        // Example with a 16 ms period: a last paint 250 ms ago holds the paint until now + 16 ms;
        // one 10 ms ago sets no hold, so the paint is due 16 ms after the last.
        holdUntilNs_ = now - lastPaintNs_ > stillNs ? now + framePeriodNs_ : 0;
    }
    // Marks that an input handler caused the invalidation, so PaintDue skips the hold.
    if (handlingInput_) inputInvalidated_ = true;
    invalid_.insert(sink);
}
void TApplication::Validate(WindowEventSink* sink) { invalid_.erase(sink); }

void TApplication::StartTimer(TTimer* timer, uint32_t intervalMs)
{
    // Widened before multiplying, so 4 294 967 295 ms does not overflow in 32 bits.
    int64_t interval = static_cast<int64_t>(intervalMs) * 1'000'000;
    timers_[timer] = {platform::PerformanceCounter() + interval, interval};
}

void TApplication::StopTimer(TTimer* timer) { timers_.erase(timer); }

bool TApplication::FireDueTimer()
{
    int64_t now = platform::PerformanceCounter();
    // At most one timer fires per call, the first due one in map order.
    for (auto& [timer, state] : timers_) {
        if (state.dueNs > now) continue;
        // One tick however late: missed periods are not caught up.
        state.dueNs += state.intervalNs;
        // Example with a 10 ms interval: due at 100 and now 135 gives 110, which is not after 135,
        // so the next due time becomes 145.
        if (state.dueNs <= now) state.dueNs = now + state.intervalNs;
        TTimer* ticking = timer;
        Guard([ticking] { ticking->Tick(); });
        return true;
    }
    return false;
}

int TApplication::MillisecondsToNextTimer() const
{
    if (timers_.empty()) return -1;
    int64_t now = platform::PerformanceCounter();
    int64_t next = INT64_MAX;
    for (const auto& [timer, state] : timers_) next = std::min(next, state.dueNs);
    // Rounded up and clamped like the deadline in HandleMessage.
    int64_t ms = (next - now + 999'999) / 1'000'000;
    return static_cast<int>(std::clamp<int64_t>(ms, 0, INT_MAX));
}

}  // namespace sauno
