// vindra-history: the answer history and the results of sweeps, for the shell and cron.
#include "HistoryTool.h"

#include "platform/locale/DateTimeText.h"

#include <QCoreApplication>
#include <QTextStream>
#include <cstdio>

int main(int argc, char** argv) {
    // Without TZ the C library looks at /etc/localtime again at every conversion to local time,
    // a system call for each date of a long report; naming that same file reads it once.
    if (!qEnvironmentVariableIsSet("TZ"))
        qputenv("TZ", ":/etc/localtime");
    QCoreApplication app(argc, argv);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    if (arguments == QStringList{QStringLiteral("--version")}) {
        std::printf("vindra-history %s\n", VINDRA_VERSION);
        return 0;
    }
    QTextStream out(stdout);
    QTextStream err(stderr);
    return history_tool::Run(arguments, out, err, platform::currentDateTime());
}
