// The message loop of the user-interface thread, posting from any thread, and the
// host's log hook. The UI thread is the thread that installed the backend.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace host {

using Task = std::function<void()>;

// Queues a task for the UI thread. Never blocks (beyond a short queue lock); tasks run
// in the order they were posted, so the posts of one sender keep their order.
void Post(Task task);

// Runs the task on the UI thread and returns once it has run. On the UI thread it runs
// at once. A UI thread that is itself waiting in Thread::Join or Wait_UI keeps serving
// these calls, so a worker never deadlocks against a UI thread that waits for it.
void Run_On_UI(const Task& task);

bool Is_UI_Thread();

// Runs the loop until Quit; returns the code given to Quit.
int Run_Loop();
void Quit(int code);

// Runs what is queued for the UI thread now (posted tasks and pending calls); returns
// the number of tasks run. Only on the UI thread.
int Pump();

// On the UI thread: waits until done() holds or the time-out passes, serving calls of
// Run_On_UI meanwhile (posted tasks wait). Elsewhere: a plain wait. True when done.
bool Wait_UI(const std::function<bool()>& done, unsigned timeout_ms);

// The host's own log lines (thread left running after a time-out, device failures)
// go to this sink; the application plugs its console here. Callable from any thread.
using Log_Sink = std::function<void(const std::string& text, bool bold, bool red)>;
void Set_Log_Sink(Log_Sink sink);
void Log(const std::string& text, bool bold = false, bool red = false);

// What the program holds that is not written back yet (a changed disk, an unsaved
// recording), one name each, for a program made to end at once without its close: it
// names them on its way out. The application fills it in; called on the UI thread.
using Unsaved_Report = std::function<std::vector<std::string>()>;
void Set_Unsaved_Report(Unsaved_Report report);
std::vector<std::string> Unsaved_Now();

}  // namespace host
