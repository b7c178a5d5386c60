// Binds the probe window's controls to its handlers; every handler runs through the guard.
#include "FormVindra.h"

#include "OctetFields.h"
#include "probing/ResultListActions.h"

#include "platform/ui/HotSpeedButton.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

void TFormVindra::bindHandlers() {
    // Handlers take the sending control as an argument, which a Qt signal does not supply, so the
    // lambda captures the button and passes it on. With this as the context object the connection
    // ends with the window.
    auto click = [this](QAbstractButton* button, void (TFormVindra::*handler)(QObject*)) {
        connect(button, &QAbstractButton::clicked, this,
                Handler([this, button, handler] { (this->*handler)(button); }));
    };
    auto change = [this](QLineEdit* edit, void (TFormVindra::*handler)(QObject*)) {
        connect(edit, &QLineEdit::textChanged, this,
                Handler([this, edit, handler] { (this->*handler)(edit); }));
    };

    connect(ListViewRanges, &QTreeWidget::itemChanged, this,
            Handler([this] { ListViewRangesChange(ListViewRanges); }));
    // Inserting a finished row is announced by the model and not by itemChanged, so both signals
    // lead to the same handler.
    connect(ListViewRanges->model(), &QAbstractItemModel::rowsInserted, this,
            Handler([this] { ListViewRangesChange(ListViewRanges); }));
    connect(ListViewRanges, &QTreeWidget::itemSelectionChanged, this,
            Handler([this] { ListViewRangesSelectItem(ListViewRanges); }));
    for (QLineEdit* e : {EditSize, EditTimeout, EditTTL}) {
        change(e, &TFormVindra::EditSizeChange);
        // textChanged covers typing; the filter adds the moment the focus leaves, when eventFilter
        // calls EchoParameterLeft.
        e->installEventFilter(this);
    }
    click(SpeedButtonReportFileName, &TFormVindra::SpeedButtonReportFileNameClick);
    click(PingButton, &TFormVindra::PingButtonClick);
    click(CancelButton, &TFormVindra::CancelButtonClick);
    click(CheckBoxReportFileAnzeigen, &TFormVindra::CheckBoxReportFileAnzeigenClick);
    click(SpeedButton1, &TFormVindra::SpeedButton1Click);
    click(SpeedButtonSaveReport, &TFormVindra::SpeedButtonSaveReportClick);
    click(SpeedButtonAdd, &TFormVindra::SpeedButtonAddClick);
    click(SpeedButtonDel, &TFormVindra::SpeedButtonDelClick);
    click(SpeedButtonSave, &TFormVindra::SpeedButtonSaveClick);
    new ResultListActions(*this);
    // Before the entry check's connections: a pasted address fills the fields before it looks.
    new OctetFields({EditStart1, EditStart2, EditStart3, EditStart4, EditEnde1, EditEnde2,
                     EditEnde3, EditEnde4},
                    this);
    // Qt runs the slots of one signal in the order they were connected, which is what makes the
    // position of this loop matter. All eight fields share one handler, told apart only by Sender.
    for (QLineEdit* e : {EditStart1, EditStart2, EditStart3, EditStart4, EditEnde1, EditEnde2,
                         EditEnde3, EditEnde4})
        change(e, &TFormVindra::EditStart1Change);
    // The same handler also serves ModuleSaveChanges, which passes a null Sender, so it must not
    // rely on getting this button.
    click(BitBtn1, &TFormVindra::HotSpeedButtonOKClick);
    click(BitBtnCancel, &TFormVindra::BitBtnCancelClick);
    click(SpeedButtonDeleteListe, &TFormVindra::SpeedButtonDeleteListeClick);
    // Lets eventFilter notice each time the report page is shown and call TabSheetReportShow.
    TabSheetReport->installEventFilter(this);

    // The components report on this thread; their events run through the guard as well.
    PingProbe->OnDnsLookupDone = [this](QObject* sender, quint16 error) {
        // Captures by value, so the guarded call holds its own copies of the sender and the error.
        RunHandler([=] { PingProbeDnsLookupDone(sender, error); });
    };
    PingProbe->OnEchoReply = [this](QObject* sender, platform::TPing* icmp, int error) {
        RunHandler([=] { PingProbeEchoReply(sender, icmp, error); });
    };
    WSocketProbe->OnDnsLookupDone = [this](QObject* sender, quint16 error) {
        RunHandler([=] { WSocketProbeDnsLookupDone(sender, error); });
    };
}
