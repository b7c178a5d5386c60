#pragma once

#include <QObject>
#include <QString>
#include <optional>

// A run that nobody watches (--unattended, which --quit-after-create implies): cron, a timer.
// No box may wait for a click, so every box the module shows becomes one line on the error stream,
// "vindra-host: error: ..." or "vindra-host: note: ...", questions are answered No and file
// dialogs Cancel. The module's notice at the end of a sweep gives one summary line on the output
// stream, and the exit status tells what happened:
//
//   0  no error was shown (every sweep that ran completed)
//   4  the sweep completed, but an error was shown: stored last answers that did not read back,
//      a PROBE.ini that could not be read or made, so that the built-in settings were swept, or
//      addresses that stayed silent while the echo socket lost replies
//   5  an error was shown and the sweep it ended did not complete (history file not writable,
//      no permission to send echo requests, a range that cannot be read), or /AUTO asked for a
//      sweep and none ran
//
// Without /AUTO no sweep is asked for: an error shown (a PROBE.ini that cannot be read) gives 4.
// A summary line that cannot be written (a full disk, /dev/full) is an error shown too.
//
// 1 (the module could not be loaded or created), 2 (no display) and 3 (started with a
// privilege) are the host's own.
namespace unattended {

enum ExitStatus { Success = 0, CompletedWithErrors = 4, StoppedByError = 5 };

// Whether the arguments ask for an unattended run; read before the application exists, so that
// the warnings it gives at its start are filtered too.
bool requested(int argc, char** argv);

// Drops exactly the known harmless warnings of a run without a desktop session; every other
// message goes on as before.
void filterHarmlessWarnings();

// Installs the dialogs service that never waits and listens for the sweep's end notice, for as
// long as it lives. Made after the application, before the module's creation.
class Run : public QObject {
  public:
    // sweepAsked: the first argument is /AUTO, so a run without a sweep failed.
    explicit Run(bool sweepAsked = true);
    ~Run() override;

    // Prints the summary line and answers the exit status.
    int finish();

    // What the error stream got, counted by the dialogs service.
    void countError() { ++errors_; }

  private:
    struct Summary {
        long long swept, answered, present, silent, unreadable;
        bool completed;
        QString historyFile;
    };
    std::optional<Summary> last_;
    bool sweepAsked_;
    int errors_ = 0;
    quintptr listener_ = 0;
};

} // namespace unattended
