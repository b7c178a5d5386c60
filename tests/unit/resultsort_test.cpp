// The result rows sorted for the view and copied, over the model of the sweep's rows: numbers
// sort as numbers, the model's own order never changes.
#include "platform/locale/DateTimeText.h"
#include "probing/core/ResultModel.h"
#include "probing/core/ResultSort.h"
#include "probing/core/ResultsFile.h"

#include <gtest/gtest.h>

namespace {

quint32 ip(int a, int b, int c, int d) {
    return quint32(a) << 24 | quint32(b) << 16 | quint32(c) << 8 | quint32(d);
}

// A step's row: a response of digits is a round trip, any other a text; an answer time is read
// in the pinned format. The stored text stays unless the answer is at or after it.
void add(ResultModel& model, quint32 address, const char* response, const char* name,
         StepStatus status, const char* answer = "", const char* stored = "") {
    StepResult step;
    step.address = address;
    step.status = status;
    const QString text = QString::fromLatin1(response);
    bool number = false;
    const uint rtt = text.toUInt(&number);
    if (number)
        step.rttMs = rtt;
    else
        step.responseText = text;
    step.name = QString::fromLatin1(name);
    if (*answer)
        step.answeredMs = platform::textToDateTime(QString::fromLatin1(answer)).toMSecsSinceEpoch();
    const StoredAnswer before{QString::fromLatin1(stored), std::nullopt};
    const bool answerWins =
        step.answeredMs &&
        (!*stored || platform::textToDateTime(before.text).toMSecsSinceEpoch() <= *step.answeredMs);
    model.append(step, before, answerWins);
}

class ResultSortTest : public ::testing::Test {
  protected:
    void SetUp() override {
        platform::setDateTimeFormat(platform::DateTimeFormat{"%d.%m.%Y", "%H:%M:%S"});
        // Text order and number order differ in every column.
        add(model, ip(10, 0, 0, 10), "100", "B.lab", StepStatus::Answered, "01.02.2003 08:00:00",
            "31.01.2003 08:00:00");
        add(model, ip(10, 0, 0, 9), "", "", StepStatus::Silent, "", "31.01.2003 09:00:00");
        add(model, ip(9, 255, 255, 255), "20", "a.lab", StepStatus::Answered,
            "02.01.2003 08:00:00");
        add(model, ip(10, 0, 0, 100), "Unknown Host", "", StepStatus::SilentNamed);
        add(model, ip(10, 0, 0, 8), "3", "c.lab", StepStatus::Answered, "31.01.2003 09:00:00");
        model.flush();
        sort.setSourceModel(&model);
    }
    void TearDown() override { platform::setDateTimeFormat(std::nullopt); }

    // The column's texts in the order shown.
    QStringList shown(int column) const {
        QStringList out;
        for (int r = 0; r < sort.rowCount(); ++r)
            out << sort.index(r, column).data().toString();
        return out;
    }
    QStringList modelAddresses() const {
        QStringList out;
        for (int r = 0; r < model.size(); ++r)
            out << model.historyRow(r).address;
        return out;
    }

    ResultModel model;
    ResultSort sort;
};

} // namespace

TEST_F(ResultSortTest, EachColumnSortsByItsKeyBothWays) {
    const QStringList probing = modelAddresses();
    struct Case {
        int column;
        QStringList ascending; // addresses
    };
    const Case cases[] = {
        {ResultModel::AddressColumn,
         {"9.255.255.255", "10.0.0.8", "10.0.0.9", "10.0.0.10", "10.0.0.100"}},
        // Numbers, then the text, then the empty cell.
        {ResultModel::ResponseColumn,
         {"10.0.0.8", "9.255.255.255", "10.0.0.10", "10.0.0.100", "10.0.0.9"}},
        // Without regard to case (a.lab, B.lab, c.lab); rows without a name last.
        {ResultModel::NameColumn,
         {"9.255.255.255", "10.0.0.10", "10.0.0.8", "10.0.0.9", "10.0.0.100"}},
        // Times as times; equal times in probing order; no time last.
        {ResultModel::LastAnswerColumn,
         {"9.255.255.255", "10.0.0.9", "10.0.0.8", "10.0.0.10", "10.0.0.100"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        sort.sort(c.column, Qt::AscendingOrder);
        EXPECT_EQ(shown(ResultModel::AddressColumn), c.ascending);
        sort.sort(c.column, Qt::DescendingOrder);
        QStringList descending = shown(ResultModel::AddressColumn);
        std::reverse(descending.begin(), descending.end());
        if (c.column != ResultModel::LastAnswerColumn) { // the tie is reversed as well
            EXPECT_EQ(descending, c.ascending);
        }
        // The model, and so the history file, keeps the probing order.
        EXPECT_EQ(modelAddresses(), probing);
    }
    sort.sort(-1);
    EXPECT_EQ(shown(ResultModel::AddressColumn), probing);
    EXPECT_EQ(sort.headerData(0, Qt::Horizontal, Qt::InitialSortOrderRole).toInt(),
              int(Qt::AscendingOrder));
}

TEST_F(ResultSortTest, RowsArrivingDuringASweepGoToTheirPlace) {
    sort.sort(ResultModel::AddressColumn, Qt::AscendingOrder);
    add(model, ip(10, 0, 0, 50), "1", "", StepStatus::Answered);
    add(model, ip(1, 2, 3, 4), "1", "", StepStatus::Answered);
    model.flush();
    EXPECT_EQ(shown(ResultModel::AddressColumn),
              (QStringList{"1.2.3.4", "9.255.255.255", "10.0.0.8", "10.0.0.9", "10.0.0.10",
                           "10.0.0.50", "10.0.0.100"}));
}

TEST_F(ResultSortTest, CopiedRowsCarryStatusTimesAndTheAnswerBeforeTheSweep) {
    const QDateTime t(QDate(2003, 2, 1), QTime(8, 0, 0));
    const QString offset = t.toOffsetFromUtc(t.offsetFromUtc()).toString(Qt::ISODate).mid(19);
    EXPECT_EQ(ResultsTabText(model.records({0, 1, 3})),
              "10.0.0.10\tanswered\t100\tB.lab\t2003-02-01T08:00:00" + offset +
                  "\t2003-01-31T08:00:00" + offset +
                  "\t\t\t\n"
                  "10.0.0.9\tsilent\t\t\t\t2003-01-31T09:00:00" +
                  offset +
                  "\t\t\t\n"
                  "10.0.0.100\tunknown host\t\t\t\t\t\t\t\n");
    // A tab or line break of a name cannot break the row.
    ResultModel odd;
    add(odd, ip(10, 0, 0, 1), "", "a\tb\nc", StepStatus::SilentNamed);
    EXPECT_EQ(ResultsTabText(odd.records()), "10.0.0.1\tsilent\t\ta b c\t\t\t\t\t\n");
}
