// The range list and its entry page.
#include "FormVindra.h"

#include <QTabWidget>

void TFormVindra::SpeedButtonAddClick(QObject*) {}
void TFormVindra::EditStart1Change(QObject*) {}
void TFormVindra::HotSpeedButtonOKClick(QObject*) {
    PageControl->setCurrentWidget(TabSheetEinstellungen);
}
void TFormVindra::BitBtnCancelClick(QObject*) {}
void TFormVindra::SpeedButtonDelClick(QObject*) {}
void TFormVindra::SpeedButtonSaveClick(QObject*) {}
void TFormVindra::ListViewRangesSelectItem(QObject*) {}
void TFormVindra::ListViewRangesChange(QObject*) {}
