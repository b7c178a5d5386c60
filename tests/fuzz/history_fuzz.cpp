// The history file's step on any file: after every step the bytes are those of writing every
// row in turn through the INI service, whichever way the step wrote them.
#include "FuzzText.h"
#include "platform/Error.h"
#include "platform/ini/IniFile.h"
#include "probing/core/HistoryFile.h"

#include <QList>
#include <cstdio>

// Draws a plan of rows and a starting file from the input, then grows two copies of that file row
// by row, one through HistoryFile and one through IniFile, and aborts at the first difference.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider in(data, size);
    const QString dir = fuzzFolder();
    const QString path = dir + QStringLiteral("/h.txt"), ref = dir + QStringLiteral("/h.ref");
    const int steps = in.ConsumeIntegralInRange(1, 24);
    const qsizetype page = in.ConsumeIntegralInRange(16, 128);
    QList<HistoryRow> plan;
    for (int i = 0; i < steps; ++i) {
        // Of ten picks, 0 to 4 give a fixed time, 5 and 6 an empty answer, 7 and 8 fuzzed text,
        // and 9 "x". With 13 possible addresses, rows in a longer plan repeat some.
        const int pick = in.ConsumeIntegralInRange(0, 9);
        HistoryRow row{QStringLiteral("10.0.0.%1").arg(in.ConsumeIntegralInRange(0, 12)),
                       pick < 5   ? QStringLiteral("07.03.2025 14:05:09")
                       : pick < 7 ? QString()
                       : pick < 9 ? fuzzText(in, 8)
                                  : QStringLiteral("x")};
        if (in.ConsumeBool() && pick == 9)
            row.address = fuzzText(in, 8);
        plan.append(row);
    }
    // Taken last, as it uses up all the input that is left.
    const QByteArray before = QByteArray::fromStdString(in.ConsumeRemainingBytesAsString());
    putFile(path, before);
    putFile(ref, before);

    // One HistoryFile serves all steps, while the reference side makes a new IniFile for each.
    HistoryFile history(page);
    QList<HistoryRow> rows;
    QList<QPair<QString, QString>> pairs;
    for (const HistoryRow& row : plan) {
        rows.append(row);
        pairs.append({row.address, row.lastAnswer});
        bool refused = false, refusedRef = false;
        try {
            history.lastAnswer(QStringLiteral("h.txt"), row.address);
            history.rewrite(path, int(rows.size()), [&](int i) { return rows[i]; });
        } catch (const platform::Error&) {
            refused = true;
        }
        try {
            platform::IniFile(ref).writeStrings(QStringLiteral("REPORT"), pairs);
        } catch (const platform::Error&) {
            refusedRef = true;
        }
        // Both sides must accept or both refuse, and the files must match even after a refusal.
        if (refused != refusedRef || getFile(path) != getFile(ref)) {
            std::fprintf(stderr, "broken: step %d differs from the full rewrite\n",
                         int(rows.size()));
            std::abort();
        }
        // The refused row would stay in the list for every later step, so the run ends here.
        if (refused)
            return 0;
    }
    return 0;
}
