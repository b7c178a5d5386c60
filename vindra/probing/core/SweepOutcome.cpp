#include "SweepOutcome.h"

#include "RangeWalk.h"
#include "platform/Error.h"
#include "platform/locale/DateTimeText.h"
#include "platform/locale/LoginLocale.h"

#include <QCoreApplication>

SweepOutcome::SweepOutcome() = default;
SweepOutcome::~SweepOutcome() = default;

void SweepOutcome::beginRun() {
    named_.clear();
}

void SweepOutcome::begin() {
    swept_ = 0;
    answered_ = 0;
    present_ = 0;
    mayBeLost_ = 0;
    unreadable_.clear();
    reader_ = std::make_unique<platform::DateTimeReader>();
    started_.start();
}

MergedAnswer SweepOutcome::record(const QString& historyFile, quint32 address,
                                  const StoredAnswer& stored, std::optional<qint64> answeredMs,
                                  bool present) {
    if (!reader_)
        reader_ = std::make_unique<platform::DateTimeReader>();
    const MergedAnswer merged = MergeLastAnswer(stored, answeredMs, *reader_);
    ++swept_;
    if (present)
        ++present_;
    else if (answeredMs)
        ++answered_;
    if (merged.storedUnreadable)
        unreadable_.add(historyFile, AddressText(address), stored.text);
    return merged;
}

QString SweepOutcome::takeUnreadableMessage() {
    UnreadableAnswers fresh;
    for (const UnreadableAnswers::Entry& e : unreadable_.entries())
        if (!named_.contains(e.file, e.address)) {
            fresh.add(e.file, e.address, e.text);
            named_.add(e.file, e.address, e.text);
        }
    QString consequence = QCoreApplication::translate(
        "History",
        "The sweep went on: where the address answered, its new answer time was recorded; where "
        "it was silent, the stored text was kept as it stands.");
    // Most often another run of the same user wrote them, started in another locale.
    if (!platform::datesShared())
        consequence +=
            QLatin1Char(' ') +
            QCoreApplication::translate(
                "History", "No login locale names a date format, so each run writes and reads "
                           "dates in the locale it was started with: LC_TIME in \"%1\" makes "
                           "every run of this user agree.")
                .arg(platform::shownText(platform::loginLocaleFiles().value(0)));
    return fresh.message(consequence);
}

QString SweepOutcome::lostRepliesMessage(quint64 dropped) const {
    if (mayBeLost_ == 0)
        return QString();
    return QCoreApplication::translate(
               "Sweep",
               "%1 received packets were lost on the echo socket during the sweep, its "
               "receive queue being full (a flood of replies?). Silent also when asked once "
               "more while packets were still lost, and so perhaps answering unheard: %2 of "
               "the addresses listed as silent.")
        .arg(dropped)
        .arg(mayBeLost_);
}

SweepSummary SweepOutcome::summary(bool completed, const QString& historyFile) {
    historyFile_ = historyFile.toUtf8();
    return {swept_,
            answered_,
            swept_ - answered_ - present_,
            qint64(unreadable_.count()),
            completed,
            historyFile_.constData(),
            started_.isValid() ? started_.elapsed() : 0,
            present_};
}
