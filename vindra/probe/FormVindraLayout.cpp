// The probe window's controls as designed: where each sits, its caption, its range.
#include "FormVindra.h"

#include "core/Settings.h"
#include "platform/locale/DateTimeText.h"
#include "platform/ui/ColumnFit.h"
#include "platform/ui/DesignLayout.h"
#include "platform/ui/HotSpeedButton.h"
#include "platform/ui/PageControl.h"
#include "platform/ui/PlainTextView.h"
#include "platform/ui/UpDown.h"
#include "probing/Sweep.h"
#include "probing/core/ResultModel.h"
#include "template/Pictures.h"
#include "template/WindowStyle.h"

#include <QCheckBox>
#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QResizeEvent>
#include <QStatusBar>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeView>
#include <QTreeWidget>
#include <cmath>
#include <functional>
#include <limits>

using platform::akBottom;
using platform::akLeft;
using platform::akRight;
using platform::akTop;
using platform::Align;

namespace {

// Background shared by the edits, the lists and the history viewer. It is a design value and goes
// through DesignColour before a widget gets it.
constexpr int EditColour = 16577261;

// Hands the widget back with its own type, so that creating, naming and storing it fit in one
// expression.
template <class W> W* named(W* widget, const char* name) {
    widget->setObjectName(QString::fromLatin1(name));
    return widget;
}

// The label is placed at the size its first text needs. arrangeRow later replaces the width for
// each language, but takes the left edge and the least height from this rectangle.
QLabel* label(QWidget* parent, const char* name, const char* text, int left, int top) {
    auto* l = named(new QLabel(QString::fromUtf8(text), parent), name);
    l->adjustSize();
    platform::place(l, QRect(QPoint(left, top), l->sizeHint()));
    return l;
}

QLineEdit* edit(QWidget* parent, const char* name, const QRect& rect,
                int anchors = akLeft | akTop) {
    auto* e = named(new QLineEdit(parent), name);
    SetColour(e, DesignColour(EditColour));
    platform::place(e, rect, Align::None, anchors);
    return e;
}

QGroupBox* group(QWidget* parent, const char* name, const char* caption) {
    return named(new QGroupBox(QString::fromUtf8(caption), parent), name);
}

// Without a focus policy a click leaves the focus where it is: an echo parameter edit being typed
// in gets no FocusOut from it, and so eventFilter does not run EchoParameterLeft.
platform::THotSpeedButton* speedButton(QWidget* parent, const char* name, GlyphKind glyph,
                                       const QRect& rect, int anchors = akLeft | akTop) {
    auto* b = named(new platform::THotSpeedButton(parent), name);
    b->setGlyph(TwoStateGlyph(glyph), 2);
    b->setFlat(true);
    b->setFocusPolicy(Qt::NoFocus);
    platform::place(b, rect, Align::None, anchors);
    return b;
}

// Bounds, step and buddy are in place before the position is set. UpDownTage, for example, has its
// range of 1 to 100 and its edit EditTage before it gets the position 60. The buddy must therefore
// be created first.
platform::TUpDown* upDown(QWidget* parent, const char* name, QLineEdit* buddy, const QRect& rect,
                          int min, int max, int step, int position) {
    auto* u = named(new platform::TUpDown(parent), name);
    u->setRange(min, max);
    u->setIncrement(step);
    u->setAssociate(buddy);
    u->setPosition(position);
    platform::place(u, rect);
    return u;
}

// The up-down of an echo parameter: its bounds, step and built-in position are the settings'.
platform::TUpDown* parameterUpDown(QWidget* parent, const char* name, QLineEdit* buddy,
                                   const QRect& rect, const EchoParameter& parameter) {
    return upDown(parent, name, buddy, rect, parameter.min, parameter.max, parameter.step,
                  parameter.defaultValue);
}

// A report-style list: rows without a tree, whole rows selected, one at a time.
template <class List> void reportStyle(List* list, const QList<int>& widths) {
    // A width is taken only by a column the header already has. The callers therefore set the
    // column count or the model before they come here; the other way round the widths would be
    // lost without a message.
    for (int i = 0; i < widths.size(); ++i)
        list->setColumnWidth(i, widths[i]);
    list->setRootIsDecorated(false);
    list->setItemsExpandable(false);
    // The view may then take one row's height for all rows instead of measuring each, which
    // matters for a long result list. A row of a different height would be drawn wrongly.
    list->setUniformRowHeights(true);
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    list->setSelectionBehavior(QAbstractItemView::SelectRows);
    list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list->setIconSize(QSize(16, 16));
    list->header()->setStretchLastSection(false);
    // Columns stay in the order of their indexes, which Sprache and the column fitting use to
    // address them.
    list->header()->setSectionsMovable(false);
    SetColour(list, DesignColour(EditColour));
    SetSelectionColours(list);
}

QTreeWidget* reportList(QWidget* parent, const char* name, const QStringList& columns,
                        const QList<int>& widths) {
    auto* list = named(new QTreeWidget(parent), name);
    list->setColumnCount(columns.size());
    list->setHeaderLabels(columns);
    reportStyle(list, widths);
    return list;
}

// The same over a model, which has the columns and their captions.
QTreeView* reportView(QWidget* parent, const char* name, QAbstractItemModel* model,
                      const QStringList& columns, const QList<int>& widths) {
    auto* list = named(new QTreeView(parent), name);
    // The captions are stored in the model, not in the view, so Sprache can change them there
    // later. The view does not own the model: it must be detached before the model goes, as the
    // window's destructor does.
    for (int i = 0; i < columns.size(); ++i)
        model->setHeaderData(i, Qt::Horizontal, columns[i]);
    list->setModel(model);
    reportStyle(list, widths);
    return list;
}

// Dragging the splitter below a top-aligned control changes that control's height, at least
// MinSize. The filling control below keeps the height it needs (its own controls shown), also
// when the parent shrinks afterwards: then the dragged control gives the room back.
class SplitterDrag : public QObject {
  public:
    // The splitter is the parent and deletes this object with itself. Two widgets are watched: the
    // splitter for the mouse and its parent for size changes. The client's minimum comes as a
    // function because it is asked for anew at each use and may change with scale and layout.
    SplitterDrag(QWidget* splitter, QWidget* above, QWidget* client, std::function<int()> clientMin)
        : QObject(splitter), splitter_(splitter), above_(above), client_(client),
          clientMin_(std::move(clientMin)) {
        splitter->installEventFilter(this);
        splitter->parentWidget()->installEventFilter(this);
    }

  private:
    // In real pixels, like the heights compared with it, not in design pixels.
    static constexpr int MinSize = 30;

    // Takes real pixels, while the layout keeps design pixels: at a scale of 1.5 a height of 120
    // is stored as 80. Changing the design rectangle instead of the widget's geometry makes the
    // new height last through the next layout run.
    void setAboveHeight(int height) {
        const double scale = platform::designScale(above_->parentWidget());
        QRect design = platform::designRect(above_);
        design.setHeight(qMax(1, qRound(height / scale)));
        platform::setDesignRect(above_, design);
    }

    // The most the dragged control may take when the parent is `parentHeight` high: the filling
    // control is the lowest, and everything above it but the dragged control keeps its height.
    int most(int parentHeight) const {
        // The bracket is the height of everything above the client except the dragged control.
        // With the page at its design height of 237, the client at 165 and the dragged control 85
        // high, that is 80; a client minimum of 48 then leaves 237 - 80 - 48 = 109.
        return parentHeight - (client_->y() - above_->height()) - clientMin_();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == splitter_->parentWidget()) {
            // Filters run before the layout's own, so the new size is taken from the event.
            if (event->type() == QEvent::Resize && above_->isVisible()) {
                const int room = most(static_cast<QResizeEvent*>(event)->size().height());
                // Only shrinks: a parent that grows again does not give the height back. MinSize
                // wins over the client's need when the parent is too low for both.
                if (above_->height() > room)
                    setAboveHeight(qMax(MinSize, room));
            }
            // The parent must still handle its own resize, so the event is never swallowed here.
            return false;
        }
        if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseMove)
            return false;
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // While the dragged control is hidden, as GroupBox1 is at the start, there is nothing to
        // resize and the mouse does nothing.
        if (!(mouse->buttons() & Qt::LeftButton) || !above_->isVisible())
            return false;
        // The splitter moves along with the drag, so a position relative to it would shift under
        // the mouse. The screen position does not.
        const int y = qRound(mouse->globalPosition().y());
        if (event->type() == QEvent::MouseButtonPress) {
            pressY_ = y;
            pressHeight_ = above_->height();
            return true;
        }
        // Counts from the press, not from the last move, so rounding and limits do not add up.
        // Pressed at 400 with a height of 85, a mouse at 420 gives 105; at 440 it would be 125,
        // cut to 109 if that is the most. The inner qMax keeps the upper bound from falling below
        // MinSize, which qBound requires.
        setAboveHeight(qBound(MinSize, pressHeight_ + y - pressY_,
                              qMax(MinSize, most(splitter_->parentWidget()->height()))));
        return true;
    }

    // These widgets belong to the page, not to this object. above_ is the one whose height
    // changes, client_ the one that fills the rest.
    QWidget* splitter_;
    QWidget* above_;
    QWidget* client_;
    std::function<int()> clientMin_;
    // Screen position and height at the last press, the base for each move that follows.
    int pressY_ = 0;
    int pressHeight_ = 0;
};

// A control's design rectangle as first placed; the captions are arranged from it in every
// language anew.
QRect designOrigin(QWidget* control) {
    // The first call stores the rectangle as a property on the control, and later calls return
    // that one. It must therefore come after place and before any setDesignRect. Without the
    // stored value each language change would start from the last result, and a control once
    // pushed right would never come back.
    const char* const key = "vindraDesignOrigin";
    if (!control->property(key).isValid())
        control->setProperty(key, platform::designRect(control));
    return control->property(key).toRect();
}

// Design pixels a control needs for its caption.
int captionWidth(QWidget* control) {
    // The size hint is in real pixels and is turned back into design pixels. Rounding up keeps the
    // last letter visible: a hint of 121 at a scale of 1.25 is 96.8 and gives 97.
    const double scale = platform::designScale(control->parentWidget());
    return int(std::ceil(control->sizeHint().width() / scale));
}

// One row of controls, left to right. A label takes its text's width, a check box at least
// that; a control that would touch the caption before it keeps 4 pixels from it, and one that
// would overlap another moves right by as much.
void arrangeRow(std::initializer_list<QWidget*> row) {
    // The smallest int means that no control has come yet, so the first one of a row keeps its
    // design position.
    int end = std::numeric_limits<int>::min(); // right edge (exclusive) of the control before
    QRect before;
    bool afterCaption = false;
    for (QWidget* control : row) {
        QRect r = designOrigin(control);
        const bool label = qobject_cast<QLabel*>(control) != nullptr;
        const bool caption = label || qobject_cast<QCheckBox*>(control) != nullptr;
        // A label may also become narrower than designed, since its width follows the text both
        // ways. A check box keeps at least its design width.
        if (label)
            r.setSize(QSize(captionWidth(control), qMax(r.height(), control->sizeHint().height())));
        else if (caption)
            r.setWidth(qMax(r.width(), captionWidth(control)));
        if (end != std::numeric_limits<int>::min()) {
            // Compares the two design positions, not the arranged ones, to learn how the pair was
            // meant to sit. EditSize ends at 124 where UpDownSize begins, so the gap is 0 and they
            // stay joined; EditStart1 ends at 261 and EditStart2 begins at 264, so they keep 3.
            const int designGap = r.left() - (before.left() + before.width());
            const int gap = afterCaption ? 4 : qBound(0, designGap, 4);
            // Moves to the right only. If Label3 at 10 needs 80 pixels it ends at 90, so EditSize
            // goes from 84 to 94 and UpDownSize from 124 to 134, ending at 149. Label4 would need
            // 153 at least and stays at its design 164, so the push ends there.
            r.moveLeft(qMax(r.left(), end + gap));
        }
        platform::setDesignRect(control, r);
        // The next gap is measured from this control's design place, while end follows its
        // arranged place; mixing the two would change the spacing.
        before = designOrigin(control);
        end = r.left() + r.width();
        afterCaption = caption;
    }
}

// The page has no parent until addTab hands it to the tab widget, which then owns it. All
// rectangles on the pages are given within these 553 by 237 design pixels.
QWidget* page(QTabWidget* pages, const char* name, const char* caption) {
    auto* p = named(new QWidget, name);
    platform::setDesignClientSize(p, QSize(553, 237));
    pages->addTab(p, QString::fromUtf8(caption));
    return p;
}

} // namespace

// The order of the steps counts. The template's constructor has already made the title, help
// texts, borders and corner buttons, which are only placed here. The pages come next, then sweep_,
// whose rows the probe page shows, then the controls, and last the steps that need all of them.
// Captions are German until Sprache runs.
TFormVindra::TFormVindra() {
    setObjectName(QStringLiteral("FormVindra"));
    // The probe window may be resized by the user.
    setWindowFlags(Qt::Window | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                   Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint);
    platform::setDesignClientSize(this, QSize(592, 426));
    resize(592, 426);

    platform::place(StaticTextTitle, QRect(16, 8, 561, 33), Align::None, akLeft | akTop | akRight);
    platform::place(MemoHelpD, QRect(16, 32, 561, 73), Align::None, akLeft | akTop | akRight);
    platform::place(MemoHelpUS, QRect(16, 32, 561, 73), Align::None, akLeft | akTop | akRight);
    // The side border fits between the other two: 5 at the top and 5 at the bottom leave 416 of
    // the 426 pixels of height.
    platform::place(PanelTopBorder, QRect(0, 0, 592, 5), Align::Top);
    platform::place(PanelBottomBorder, QRect(0, 421, 592, 5), Align::Bottom);
    platform::place(PanelRightBorder, QRect(587, 5, 5, 416), Align::Right);
    platform::place(HotSpeedButtonInfo, QRect(504, 381, 32, 32), Align::None, akRight | akBottom);
    platform::place(HotSpeedButtonRegistry, QRect(542, 381, 32, 32), Align::None,
                    akRight | akBottom);

    // Anchored on all four sides, it takes up what the window gains in size, and the pages grow
    // with it.
    PageControl = named(new platform::TPageControl(this), "PageControl");
    platform::place(PageControl, QRect(16, 112, 561, 265), Align::None,
                    akLeft | akTop | akRight | akBottom);
    TabSheetEinstellungen = page(PageControl, "TabSheetEinstellungen", "Einstellungen");
    TabSheetProbe = page(PageControl, "TabSheetProbe", "Probe");
    TabSheetReport = page(PageControl, "TabSheetReport", "Report");
    TabSheet1 = page(PageControl, "TabSheet1", "Neuer Eintrag");
    // Only the tab is hidden. The page itself stays in the control, so code can still make it the
    // current one, and indexOf keeps finding it.
    PageControl->tabBar()->setTabVisible(PageControl->indexOf(TabSheet1), false);

    // Must exist before createProbePage, which gives the sweep's rows to ListView, and before the
    // lamps are set below.
    sweep_ = MakeSweep();
    createSettingsPage();
    createProbePage();
    createReportPage();
    createEntryPage();

    // A child of the window, which deletes it. Its Parameters callback reads Settings when called,
    // not now, so a value changed later is used without setting anything up again.
    PingProbe = named(new platform::TPing(this), "PingProbe");
    // The echo values are the settings' own, checked when they were set.
    PingProbe->Parameters = [this] { return Settings.echoParams(); };
    WSocketProbe = named(new platform::TWSocket(this), "WSocketProbe");
    // The pictures are added in the order of the status, so the index in ImageList and the status
    // are the same number. A picture added before these four would break that.
    for (int status = 0; status < 4; ++status) {
        ImageList.add(Lamp(status));
        sweep_->results().setLamp(status, QIcon(ImageList.image(status)));
    }
    OpenDialogReportFileName.initialDir = QStringLiteral(".");
    OpenDialogReportFileName.fileName = QStringLiteral("ZelProbeReport.TXT");

    // The page active at design.
    PageControl->setCurrentWidget(TabSheetReport);
    // From here on each control has to exist: the chain uses their pointers, and ArrangeCaptions
    // fixes the design rectangles on its first call. A control placed anew after that would be put
    // back by the next language change.
    applyTabOrder();
    bindHandlers();
    ArrangeCaptions();
    // Small enough to make room on the screen, large enough that every page shows all its
    // controls in either language. The design's height is already the least: the range group's
    // buttons fill it.
    setMinimumSize(MinimumClientSize);
}

void TFormVindra::applyTabOrder() {
    // The design's tab order within each parent, as one chain through the window: on the
    // settings page the history file name comes before the echo parameters.
    const QList<QWidget*> chain = {PageControl,
                                   ListViewRanges,
                                   EditReportFileName,
                                   EditSize,
                                   EditTimeout,
                                   EditTTL,
                                   ListView,
                                   PingButton,
                                   CancelButton,
                                   CheckBoxEndlosschleife,
                                   RichEditReportFile,
                                   CheckBoxReportFileAnzeigen,
                                   EditTage,
                                   CheckBox1,
                                   RichEditReport,
                                   EditStart1,
                                   EditStart2,
                                   EditStart3,
                                   EditStart4,
                                   EditEnde1,
                                   EditEnde2,
                                   EditEnde3,
                                   EditEnde4,
                                   EditBeschreibung,
                                   BitBtn1,
                                   BitBtnCancel};
    // Each call puts the second widget right behind the first, so the pairs must run from front to
    // back. A new control belongs at its place in the list, not in a call of its own.
    for (int i = 1; i < chain.size(); ++i)
        QWidget::setTabOrder(chain[i - 1], chain[i]);
}

// The two lower groups are aligned to the bottom and keep their heights of 71 and 52. The range
// group fills the remaining 114 of 237, so it is the one that grows with the window.
void TFormVindra::createSettingsPage() {
    QWidget* p = TabSheetEinstellungen;
    GroupBoxReportFile = group(p, "GroupBoxReportFile", "Report-Filename:");
    platform::place(GroupBoxReportFile, QRect(0, 166, 553, 71), Align::Bottom);
    GroupBoxIPEigenschaften = group(p, "GroupBoxIPEigenschaften", "IP Eigenschaften:");
    platform::place(GroupBoxIPEigenschaften, QRect(0, 114, 553, 52), Align::Bottom);
    GroupBoxRanges = group(p, "GroupBoxRanges", "Ranges:");
    platform::place(GroupBoxRanges, QRect(0, 0, 553, 114), Align::Client);

    Panel1 = named(new QFrame(GroupBoxRanges), "Panel1");
    platform::place(Panel1, QRect(517, 15, 36, 99), Align::Right);
    ListViewRanges = reportList(
        GroupBoxRanges, "ListViewRanges",
        {QStringLiteral("Start"), QStringLiteral("Ende"), QString::fromUtf8("Beschreibung")},
        {100, 100, 290});
    platform::place(ListViewRanges, QRect(2, 15, 515, 99), Align::Client);
    SpeedButtonAdd = speedButton(Panel1, "SpeedButtonAdd", GlyphKind::Add, QRect(5, 5, 23, 22));
    SpeedButtonChange =
        speedButton(Panel1, "SpeedButtonChange", GlyphKind::Change, QRect(5, 30, 23, 22));
    // Hidden but still created, because Sprache sets its tooltip in each language.
    SpeedButtonChange->setEnabled(false);
    SpeedButtonChange->hide();
    SpeedButtonDel = speedButton(Panel1, "SpeedButtonDel", GlyphKind::Delete, QRect(5, 55, 23, 22));
    // The list starts empty, so there is no row to delete yet.
    SpeedButtonDel->setEnabled(false);
    // Below the delete button, inside the panel at the design height (the panel is 99 high).
    SpeedButtonSave = speedButton(Panel1, "SpeedButtonSave", GlyphKind::Save, QRect(5, 77, 23, 22));
    SpeedButtonSave->setEnabled(false);
    // Enabled means the range list holds changes that are not yet saved: marked, so it shows.
    SpeedButtonSave->setMarkWhileEnabled(true);
    // The start texts are the German ones of Sprache. A changed wording has to be changed in both
    // places, or the tooltip differs after the first language change.
    SpeedButtonAdd->setToolTip(QString::fromUtf8("Range hinzufügen"));
    SpeedButtonChange->setToolTip(QString::fromUtf8("Range bearbeiten"));
    SpeedButtonDel->setToolTip(QString::fromUtf8("Range löschen"));
    SpeedButtonSave->setToolTip(QString::fromUtf8("Einstellungen speichern"));

    QWidget* g = GroupBoxIPEigenschaften;
    // The label's design position matters more than its width: arrangeRow measures the text and
    // pushes EditSize right if it no longer fits before 84.
    Label3 = label(g, "Label3", "Packet-Größe:", 10, 20);
    EditSize = edit(g, "EditSize", QRect(84, 17, 40, 19));
    UpDownSize = parameterUpDown(g, "UpDownSize", EditSize, QRect(124, 17, 15, 19), SizeParameter);
    Label4 = label(g, "Label4", "Timeout:", 164, 20);
    EditTimeout = edit(g, "EditTimeout", QRect(209, 17, 40, 19));
    UpDownTimeout =
        parameterUpDown(g, "UpDownTimeout", EditTimeout, QRect(249, 17, 15, 19), TimeoutParameter);
    Label5 = label(g, "Label5", "TTL:", 284, 20);
    EditTTL = edit(g, "EditTTL", QRect(308, 17, 40, 19));
    UpDownTTL = parameterUpDown(g, "UpDownTTL", EditTTL, QRect(348, 17, 15, 19), TTLParameter);

    EditReportFileName = edit(GroupBoxReportFile, "EditReportFileName", QRect(12, 28, 501, 19),
                              akLeft | akTop | akRight);
    // Shown until LoadSettings runs, and also on an unsupported system, where it does not run.
    EditReportFileName->setText(QString::fromUtf8(DefaultReportFileName));
    // Built without speedButton because it shows a text instead of a glyph. The button holds to
    // the right edge while the edit beside it stretches, so the 8 pixels between them stay.
    SpeedButtonReportFileName =
        named(new platform::THotSpeedButton(GroupBoxReportFile), "SpeedButtonReportFileName");
    SpeedButtonReportFileName->setText(QStringLiteral("..."));
    SpeedButtonReportFileName->setFlat(true);
    platform::place(SpeedButtonReportFileName, QRect(521, 28, 23, 22), Align::None,
                    akTop | akRight);
}

// Needs sweep_, whose rows ListView shows. The status bar takes the lowest 19 pixels, the button
// group the 40 above it, and the list the remaining 178.
void TFormVindra::createProbePage() {
    QWidget* p = TabSheetProbe;
    StatusBarProbe = named(new QStatusBar(p), "StatusBarProbe");
    // The bar sits inside a page and not in the window's corner, where a grip would belong.
    StatusBarProbe->setSizeGripEnabled(false);
    SetColour(StatusBarProbe, DesignColour(16770764));
    SetTextColour(StatusBarProbe, Qt::white);
    QFont statusFont = DesignFont(QStringLiteral("MS Sans Serif"), 11);
    statusFont.setBold(true);
    StatusBarProbe->setFont(statusFont);
    platform::place(StatusBarProbe, QRect(0, 218, 553, 19), Align::Bottom);
    GroupBoxProbe = group(p, "GroupBoxProbe", "");
    platform::place(GroupBoxProbe, QRect(0, 178, 553, 40), Align::Bottom);
    // Captions and widths go by column index and must stay in step with the model and with the
    // indexes in Sprache. The widths add up to 820, more than the 553 of the page, so the list
    // scrolls sideways at its design size.
    ListView = reportView(p, "ListView", &sweep_->results(),
                          {QStringLiteral("IP Adresse"), QStringLiteral("Antwortzeit (ms)"),
                           QStringLiteral("DNS Name"), QStringLiteral("Letzte Antwort am"),
                           QStringLiteral("MAC"), QStringLiteral("Hersteller")},
                          {125, 100, 180, 120, 115, 180});
    sweep_->showIn(ListView);
    ListView->setAlternatingRowColors(false);
    // setStyleSheet replaces the whole sheet, so the grid lines and the selection rules have to be
    // set in one call.
    ListView->setStyleSheet(QStringLiteral("QTreeView::item { border-right: 1px solid #d0d0d0; "
                                           "border-bottom: 1px solid #d0d0d0; } ") +
                            SelectionStyleRules(QStringLiteral("QTreeView::item")));
    platform::place(ListView, QRect(0, 0, 553, 178), Align::Client);
    // Dates show whole in every locale ("08:12:45 PM", not "08:12:45…"), and so does an address
    // beside its lamp.
    new platform::ColumnFit(ListView, [](int column) {
        if (column == ResultModel::LastAnswerColumn)
            return platform::ColumnTexts{platform::widestDateTimeTexts(), false};
        // Three digits in each group make this the longest IPv4 address. The flag is true for this
        // column alone, which shows the lamp beside the text.
        if (column == ResultModel::AddressColumn)
            return platform::ColumnTexts{{QStringLiteral("255.255.255.255")}, true};
        return platform::ColumnTexts{};
    });
    Memo1 = named(new QPlainTextEdit(p), "Memo1");
    Memo1->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Its rectangle lies across the list and the button group, which does not matter as long as it
    // is hidden.
    Memo1->hide();
    platform::place(Memo1, QRect(320, 108, 185, 89));

    QWidget* g = GroupBoxProbe;
    PingButton = named(new QPushButton(QStringLiteral("&Start"), g), "PingButton");
    platform::place(PingButton, QRect(12, 12, 75, 21));
    PingButton->setToolTip(QStringLiteral("Startet den Ping des ges. Segments"));
    CancelButton = named(new QPushButton(QStringLiteral("&Cancel"), g), "CancelButton");
    platform::place(CancelButton, QRect(100, 12, 75, 21));
    // Nothing is running yet. Esc finds the button disabled and passes to the template.
    CancelButton->setEnabled(false);
    CancelButton->setToolTip(QStringLiteral(
        "Vorgang wir dabgebrochen (es dauert ein Weilchen, bitte auf Meldung warten)"));
    CheckBoxEndlosschleife =
        named(new QCheckBox(QStringLiteral("Endlosschleife"), g), "CheckBoxEndlosschleife");
    platform::place(CheckBoxEndlosschleife, QRect(216, 14, 97, 17));
    SpeedButtonDeleteListe = speedButton(g, "SpeedButtonDeleteListe", GlyphKind::ClearList,
                                         QRect(525, 12, 23, 22), akTop | akRight);
    SpeedButtonDeleteListe->setToolTip(QString::fromUtf8("Liste löschen"));
}

// From top to bottom: the history viewer with 85 pixels, the splitter with 3, the filter with 77,
// and the report filling the last 72. The viewer starts hidden.
void TFormVindra::createReportPage() {
    QWidget* p = TabSheetReport;
    const QFont viewFont = DesignFont(QStringLiteral("Courier"), 8);

    GroupBox1 = group(p, "GroupBox1", "Report File:");
    platform::place(GroupBox1, QRect(0, 0, 553, 85), Align::Top);
    GroupBox1->hide();
    // A plain frame with a cursor; SplitterDrag below gives it its behaviour.
    Splitter1 = named(new QFrame(p), "Splitter1");
    Splitter1->setCursor(Qt::SizeVerCursor);
    platform::place(Splitter1, QRect(0, 85, 553, 3), Align::Top);
    GroupBox2 = group(p, "GroupBox2", "Report-Filter:");
    platform::place(GroupBox2, QRect(0, 88, 553, 77), Align::Top);
    GroupBoxReport = group(p, "GroupBoxReport", "Report");
    platform::place(GroupBoxReport, QRect(0, 165, 553, 72), Align::Client);
    // The report view keeps the room of its save button (owned by the splitter).
    new SplitterDrag(Splitter1, GroupBox1, GroupBoxReport, [this] {
        // Button and panel are created further down. That works because the function is called
        // only on a resize or drag while GroupBox1 is visible, which cannot be before the window
        // is shown. At scale 1 the button's lower edge is at 15 + 8 + 22 = 45, to which the frame
        // and 2 pixels are added.
        return SpeedButtonSaveReport
                   ->mapTo(GroupBoxReport, QPoint(0, SpeedButtonSaveReport->height()))
                   .y() +
               Panel3->frameWidth() + 2;
    });

    // A view of our own, not a text document: the viewer shows a history of any length. Tab
    // moves the focus, as in the design's editors that do not ask for tabs.
    RichEditReportFile = named(new platform::PlainTextView(GroupBox1), "RichEditReportFile");
    RichEditReportFile->setFont(viewFont);
    // An always visible bar keeps the text area equally wide for a short and a long history.
    RichEditReportFile->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetColour(RichEditReportFile, DesignColour(EditColour));
    platform::place(RichEditReportFile, QRect(2, 15, 549, 68), Align::Client);

    QWidget* g = GroupBox2;
    Label1 = label(g, "Label1", "Letzte Antwort vor", 5, 14);
    EditTage = edit(g, "EditTage", QRect(100, 11, 30, 19));
    UpDownTage = upDown(g, "UpDownTage", EditTage, QRect(130, 11, 15, 19), 1, 100, 1, 60);
    Label2 = label(g, "Label2", "Tagen", 148, 14);
    Bevel1 = named(new QFrame(g), "Bevel1");
    Bevel1->setFrameShape(QFrame::Box);
    Bevel1->setFrameShadow(QFrame::Sunken);
    // Frames the check box placed next, from 345 to 478 around 353 to 474. Both hold to the right
    // edge, and ArrangeCaptions widens both by the same amount.
    platform::place(Bevel1, QRect(345, 10, 133, 24), Align::None, akTop | akRight);
    CheckBoxReportFileAnzeigen = named(new QCheckBox(QStringLiteral("Report File anzeigen"), g),
                                       "CheckBoxReportFileAnzeigen");
    platform::place(CheckBoxReportFileAnzeigen, QRect(353, 13, 121, 17), Align::None,
                    akTop | akRight);
    CheckBox1 = named(
        new QCheckBox(QString::fromUtf8("incl. alle Einträge die bisher nie geantwortet haben"), g),
        "CheckBox1");
    platform::place(CheckBox1, QRect(5, 32, 269, 17));
    SpeedButton1 = named(new platform::THotSpeedButton(g), "SpeedButton1");
    SpeedButton1->setGlyph(TwoStateGlyph(GlyphKind::Report), 2);
    SpeedButton1->setText(QStringLiteral("Report generieren ..."));
    SpeedButton1->setFlat(false);
    // Within the group's frame: the design's 549 would reach 4 pixels past its right edge.
    platform::place(SpeedButton1, QRect(8, 51, 537, 22), Align::None, akLeft | akTop | akRight);

    Panel3 = named(new QFrame(GroupBoxReport), "Panel3");
    Panel3->setFrameShape(QFrame::Panel);
    Panel3->setFrameShadow(QFrame::Sunken);
    platform::place(Panel3, QRect(501, 15, 50, 55), Align::Right);
    RichEditReport = named(new platform::PlainTextView(GroupBoxReport), "RichEditReport");
    RichEditReport->setFont(viewFont);
    RichEditReport->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    SetColour(RichEditReport, DesignColour(15138814));
    platform::place(RichEditReport, QRect(2, 15, 499, 55), Align::Client);
    // Its place in Panel3 also decides how far the splitter can be dragged, since the client's
    // minimum is measured from its lower edge.
    SpeedButtonSaveReport =
        speedButton(Panel3, "SpeedButtonSaveReport", GlyphKind::SaveReport, QRect(12, 8, 23, 22));
    SpeedButtonSaveReport->setToolTip(QStringLiteral("Report speichern"));
}

void TFormVindra::createEntryPage() {
    QWidget* p = TabSheet1;
    Label6 = label(p, "Label6", "START:", 158, 96);
    Label7 = label(p, "Label7", "ENDE:", 158, 121);
    Label8 = label(p, "Label8", ".", 261, 100);
    Label9 = label(p, "Label9", ".", 265, 104);
    Label10 = label(p, "Label10", "Beschreibung:", 158, 146);
    // Pointers to the members, so that one loop can create the edits and store them. Fields, names
    // and left edges are matched by index: the second start edit is EditStart2 at 264.
    QLineEdit** starts[] = {&EditStart1, &EditStart2, &EditStart3, &EditStart4};
    QLineEdit** ends[] = {&EditEnde1, &EditEnde2, &EditEnde3, &EditEnde4};
    static const char* const startNames[] = {"EditStart1", "EditStart2", "EditStart3",
                                             "EditStart4"};
    static const char* const endNames[] = {"EditEnde1", "EditEnde2", "EditEnde3", "EditEnde4"};
    const int lefts[] = {228, 264, 300, 336};
    for (int i = 0; i < 4; ++i) {
        *starts[i] = edit(p, startNames[i], QRect(lefts[i], 93, 33, 19));
        *ends[i] = edit(p, endNames[i], QRect(lefts[i], 118, 33, 19));
    }
    EditBeschreibung = edit(p, "EditBeschreibung", QRect(228, 144, 141, 19));
    BitBtn1 = named(new QPushButton(QString::fromUtf8("Ü&bernehmen"), p), "BitBtn1");
    // Takes the first of the glyph's two pictures; QIcon makes the look of a disabled button by
    // itself.
    BitBtn1->setIcon(QIcon(TwoStateGlyph(GlyphKind::Yes).copy(0, 0, 16, 16)));
    // Enter reaches this button through keyPressEvent while the entry page is shown. It starts
    // disabled, and until it is enabled Enter does nothing to it.
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(false);
    BitBtn1->setEnabled(false);
    platform::place(BitBtn1, QRect(152, 188, 100, 25));
    BitBtnCancel = named(new QPushButton(QStringLiteral("&Abbrechen"), p), "BitBtnCancel");
    BitBtnCancel->setIcon(QIcon(TwoStateGlyph(GlyphKind::Abort).copy(0, 0, 16, 16)));
    BitBtnCancel->setAutoDefault(false);
    platform::place(BitBtnCancel, QRect(268, 188, 100, 25));
}

// Runs at the end of the constructor and of each Sprache. A row must be listed from left to right,
// as each control is placed by the one before it. A row of one, like CheckBox1, only gets the
// width its caption needs.
void TFormVindra::ArrangeCaptions() {
    arrangeRow({Label3, EditSize, UpDownSize, Label4, EditTimeout, UpDownTimeout, Label5, EditTTL,
                UpDownTTL});
    arrangeRow({PingButton, CancelButton, CheckBoxEndlosschleife});
    arrangeRow({Label1, EditTage, UpDownTage, Label2});
    arrangeRow({CheckBox1});
    arrangeRow({Label6, EditStart1, EditStart2, EditStart3, EditStart4});
    arrangeRow({Label7, EditEnde1, EditEnde2, EditEnde3, EditEnde4});
    arrangeRow({Label10, EditBeschreibung});
    // The viewer's check box grows to the left inside its bevel, both kept to the right edge.
    QRect box = designOrigin(CheckBoxReportFileAnzeigen);
    QRect bevel = designOrigin(Bevel1);
    // Zero when the caption fits, so the design is kept. A caption of 140 in the designed 121
    // gives 19: the box then begins at 334 instead of 353 and the bevel at 326 instead of 345.
    const int grow = qMax(0, captionWidth(CheckBoxReportFileAnzeigen) - box.width());
    // setLeft keeps the right edge and changes the width; moveLeft would shift the whole box and
    // leave it as narrow as before.
    box.setLeft(box.left() - grow);
    bevel.setLeft(bevel.left() - grow);
    platform::setDesignRect(CheckBoxReportFileAnzeigen, box);
    platform::setDesignRect(Bevel1, bevel);
}
