// Faster range entry: moving through the octet fields, and addresses, blocks and ranges typed or
// pasted into one of them.
#include "support/WindowFixture.h"

#include "platform/ui/HotSpeedButton.h"
#include "probe/RefusedField.h"

#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

namespace {

class FastEntry : public WindowFixture {
  protected:
    TFormVindra* open(qint32 language = 1) {
        TFormVindra* w = create(language);
        if (w) {
            w->SpeedButtonAdd->click();
            w->EditStart1->setFocus();
        }
        return w;
    }

    // Keys as the user types them: each to the field that has the focus then.
    static void type(TFormVindra* w, const QString& keys) {
        for (const QChar c : keys)
            QTest::keyClick(w->focusWidget(), c.toLatin1());
    }

    static QString start(TFormVindra* w) {
        return QStringList{w->EditStart1->text(), w->EditStart2->text(), w->EditStart3->text(),
                           w->EditStart4->text()}
            .join('.');
    }
    static QString end(TFormVindra* w) {
        return QStringList{w->EditEnde1->text(), w->EditEnde2->text(), w->EditEnde3->text(),
                           w->EditEnde4->text()}
            .join('.');
    }
};

} // namespace

TEST_F(FastEntry, DotAndThirdDigitMoveOnBackspaceMovesBack) {
    TFormVindra* w = open();
    ASSERT_TRUE(w);
    // "." moves on from a filled field and is no part of the octet; a third digit moves on too,
    // from the start's last field into the end's first.
    type(w, "127.0.10.1");
    EXPECT_EQ(start(w), "127.0.10.1");
    EXPECT_EQ(w->focusWidget(), w->EditStart4);
    type(w, ".");
    EXPECT_EQ(w->focusWidget(), w->EditEnde1);
    type(w, "127.0.10.255");
    EXPECT_EQ(end(w), "127.0.10.255");
    EXPECT_TRUE(w->BitBtn1->isEnabled());
    // "." in an empty field stays there.
    w->EditEnde4->clear();
    w->EditEnde4->setFocus();
    type(w, ".");
    EXPECT_EQ(w->focusWidget(), w->EditEnde4);
    EXPECT_TRUE(w->EditEnde4->text().isEmpty());
    // Backspace in an empty field goes back, to the end of the field before, and deletes there.
    QTest::keyClick(w->focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(w->focusWidget(), w->EditEnde3);
    QTest::keyClick(w->focusWidget(), Qt::Key_Backspace);
    EXPECT_EQ(w->EditEnde3->text(), "1");
    // A third digit in the last field stays there.
    w->EditEnde4->setFocus();
    type(w, "254");
    EXPECT_EQ(w->focusWidget(), w->EditEnde4);
    EXPECT_EQ(end(w), "127.0.1.254");
}

TEST_F(FastEntry, PastedTextsFillTheFieldsAndTheChecksRun) {
    struct Case {
        const char* name;
        QLineEdit* TFormVindra::*field;
        const char* pasted;
        const char* start;
        const char* end;
        bool acceptable;
        const char* tooltip; // of EditStart1, or of the field marked refused
    };
    const Case cases[] = {
        {"address into the start", &TFormVindra::EditStart1, "127.0.10.1", "127.0.10.1", "...",
         false, ""},
        {"address into the end", &TFormVindra::EditEnde3, " 010.0.0.9 ", "...", "010.0.0.9", false,
         ""},
        {"block /24", &TFormVindra::EditStart1, "192.168.7.0/24", "192.168.7.1", "192.168.7.254",
         true, "192.168.7.0/24: the first and last host address, 192.168.7.1 to 192.168.7.254"},
        {"block /31 into an end field", &TFormVindra::EditEnde2, "10.0.0.7/31", "10.0.0.6",
         "10.0.0.7", true, "both addresses of the block"},
        {"block /32: one address, refused", &TFormVindra::EditStart1, "10.0.0.5/32", "10.0.0.5",
         "10.0.0.5", false, "is not accepted"},
        {"range", &TFormVindra::EditStart2, "10.0.0.1-10.0.0.20", "10.0.0.1", "10.0.0.20", true,
         ""},
        {"range the wrong way round", &TFormVindra::EditStart1, "10.0.0.9-10.0.0.1", "10.0.0.9",
         "10.0.0.1", false, "below the start"},
        {"range with a bad octet", &TFormVindra::EditStart1, "10.0.0.1-10.0.0.300", "10.0.0.1",
         "10.0.0.300", false, "\"300\" is no octet"},
        {"bad prefix stays in its field", &TFormVindra::EditStart1, "10.0.0.0/33", "10.0.0.0/33...",
         "...", false, "prefix length is a whole number from 0 to 32"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TFormVindra* w = open();
        ASSERT_TRUE(w);
        (w->*c.field)->setFocus();
        (w->*c.field)->insert(QString::fromUtf8(c.pasted)); // what a paste does
        EXPECT_EQ(start(w), c.start);
        EXPECT_EQ(end(w), c.end);
        EXPECT_EQ(w->BitBtn1->isEnabled(), c.acceptable);
        QLineEdit* marked = nullptr;
        for (QLineEdit* e : {w->EditStart1, w->EditStart2, w->EditStart3, w->EditStart4,
                             w->EditEnde1, w->EditEnde2, w->EditEnde3, w->EditEnde4})
            if (IsMarkedRefused(e) && !marked)
                marked = e;
        const QString tip = (marked ? marked : w->EditStart1)->toolTip();
        EXPECT_TRUE(tip.contains(QString::fromUtf8(c.tooltip))) << tip.toStdString();
        if (!*c.tooltip) {
            EXPECT_TRUE(tip.isEmpty()) << tip.toStdString();
        }
        // Accepting takes the filled fields as typed ones.
        if (c.acceptable) {
            w->BitBtn1->click();
            const int last = w->ListViewRanges->topLevelItemCount() - 1;
            ASSERT_GE(last, 0);
            EXPECT_EQ(w->RangeAt(last).start, c.start);
            EXPECT_EQ(w->RangeAt(last).end, c.end);
        }
        EXPECT_TRUE(dialogs->shown.empty());
        ModuleFree();
    }
}

TEST_F(FastEntry, TypingByHandDropsTheNoteOfAPastedBlock) {
    TFormVindra* w = open(0);
    ASSERT_TRUE(w);
    w->EditStart1->insert(QStringLiteral("10.0.0.0/8"));
    EXPECT_TRUE(
        w->EditEnde2->toolTip().contains(QString::fromUtf8("erste und letzte Host-Adresse")))
        << w->EditEnde2->toolTip().toStdString();
    w->EditEnde4->setFocus();
    QTest::keyClick(w->EditEnde4, Qt::Key_Backspace);
    QTest::keyClick(w->EditEnde4, '0');
    EXPECT_EQ(end(w), "10.255.255.250");
    EXPECT_TRUE(w->EditEnde2->toolTip().isEmpty());
}
