#pragma once

#include "HistoryMerge.h"
#include "SweepSummary.h"
#include "UnreadableAnswers.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QString>
#include <QtGlobal>
#include <memory>
#include <optional>

namespace platform {
class DateTimeReader;
}

// What one sweep met: how many addresses answered, and the stored last answers that did not
// read back, named together once when the sweep ends.
class SweepOutcome {
  public:
    SweepOutcome();
    ~SweepOutcome();
    SweepOutcome(const SweepOutcome&) = delete;
    SweepOutcome& operator=(const SweepOutcome&) = delete;

    // A Start: loop mode's later sweeps name only texts not named since.
    void beginRun();
    // Each sweep.
    void begin();

    // Which last answer a step records (MergeLastAnswer), counted. historyFile is the full path.
    // address: the four octets as one number, the first most significant. present: the answer
    // is the second look's, not an echo reply.
    MergedAnswer record(const QString& historyFile, quint32 address, const StoredAnswer& stored,
                        std::optional<qint64> answeredMs, bool present = false);

    // The step's address stayed silent while the echo socket lost replies (TPing::ReplyLost).
    void replyMayBeLost() { ++mayBeLost_; }
    qint64 mayBeLost() const { return mayBeLost_; }
    // Says how many packets the socket lost in this sweep (`dropped`) and how many addresses may
    // have answered unheard; empty when none may have.
    QString lostRepliesMessage(quint64 dropped) const;

    qint64 swept() const { return swept_; }
    qint64 answered() const { return answered_; }
    qint64 present() const { return present_; }
    const UnreadableAnswers& unreadable() const { return unreadable_; }
    // The texts of this sweep that did not read back and were not named since beginRun; empty
    // when there is none. They count as named from then on.
    QString takeUnreadableMessage();

    // Valid while this object and historyFile are unchanged.
    SweepSummary summary(bool completed, const QString& historyFile);

  private:
    qint64 swept_ = 0;
    qint64 answered_ = 0;
    qint64 present_ = 0;
    qint64 mayBeLost_ = 0;
    UnreadableAnswers unreadable_;
    UnreadableAnswers named_;
    QByteArray historyFile_;
    // The stored texts of one sweep are read with one reader: the locale, its format and the
    // zone are looked up once per sweep, not once per step.
    std::unique_ptr<platform::DateTimeReader> reader_;
    QElapsedTimer started_; // a duration, so the monotonic clock, not the injectable one
};
