#pragma once

#include "platform/net/Ping.h"
#include "platform/ui/Dialogs.h"
#include "platform/ui/ImageList.h"
#include "probe/core/ProbeSettings.h"
#include "probing/core/RangeWalk.h"
#include "template/MainVelkU.h"

#include <memory>

class QCheckBox;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QStatusBar;
class QTabWidget;
class QTreeView;
class QTreeWidget;
class QTreeWidgetItem;
class Sweep;

namespace platform {
class PlainTextView;
class TUpDown;
} // namespace platform

// The probe window: the template with a page control of settings, probe, report and entry pages.
class TFormVindra : public TfrmVelkTemplate {
    Q_OBJECT
  public:
    ~TFormVindra() override;

    void Sprache(qint32 L) override;
    void FormCreate() override;
    void FormShow() override;
    void ListViewRangesChange(QObject* Sender);
    void EditSizeChange(QObject* Sender);
    void SpeedButtonReportFileNameClick(QObject* Sender);
    void PingButtonClick(QObject* Sender);
    void CancelButtonClick(QObject* Sender);
    void CheckBoxReportFileAnzeigenClick(QObject* Sender);
    void SpeedButton1Click(QObject* Sender);
    void SpeedButtonSaveReportClick(QObject* Sender);
    void WSocketProbeDnsLookupDone(QObject* Sender, quint16 Error);
    void PingProbeDnsLookupDone(QObject* Sender, quint16 Error);
    void PingProbeEchoReply(QObject* Sender, platform::TPing* Icmp, int Error);
    void SpeedButtonAddClick(QObject* Sender);
    void SpeedButtonDelClick(QObject* Sender);
    void SpeedButtonSaveClick(QObject* Sender);
    void EditStart1Change(QObject* Sender);
    void HotSpeedButtonOKClick(QObject* Sender) override;
    void BitBtnCancelClick(QObject* Sender);
    void SpeedButtonDeleteListeClick(QObject* Sender);
    void ListViewRangesSelectItem(QObject* Sender);
    void TabSheetReportShow(QObject* Sender);
    void SetResult(const QString& Text, qint32 Status);
    void RecordResult();

    // Settings page.
    QTabWidget* PageControl;
    QWidget* TabSheetEinstellungen;
    QWidget* TabSheetProbe;
    QWidget* TabSheetReport;
    QWidget* TabSheet1;
    QGroupBox* GroupBoxRanges;
    QTreeWidget* ListViewRanges;
    QFrame* Panel1;
    platform::THotSpeedButton* SpeedButtonAdd;
    platform::THotSpeedButton* SpeedButtonChange;
    platform::THotSpeedButton* SpeedButtonDel;
    platform::THotSpeedButton* SpeedButtonSave;
    QGroupBox* GroupBoxIPEigenschaften;
    QLabel* Label3;
    QLineEdit* EditSize;
    platform::TUpDown* UpDownSize;
    QLabel* Label4;
    QLineEdit* EditTimeout;
    platform::TUpDown* UpDownTimeout;
    QLabel* Label5;
    QLineEdit* EditTTL;
    platform::TUpDown* UpDownTTL;
    QGroupBox* GroupBoxReportFile;
    QLineEdit* EditReportFileName;
    platform::THotSpeedButton* SpeedButtonReportFileName;

    // Probe page.
    QTreeView* ListView; // over the sweep's result rows
    QPlainTextEdit* Memo1;
    QGroupBox* GroupBoxProbe;
    QPushButton* PingButton;
    QPushButton* CancelButton;
    QCheckBox* CheckBoxEndlosschleife;
    platform::THotSpeedButton* SpeedButtonDeleteListe;
    QStatusBar* StatusBarProbe;

    // Report page.
    QGroupBox* GroupBox1;
    platform::PlainTextView* RichEditReportFile;
    QFrame* Splitter1;
    QGroupBox* GroupBox2;
    QLabel* Label1;
    QLineEdit* EditTage;
    platform::TUpDown* UpDownTage;
    QLabel* Label2;
    QFrame* Bevel1;
    QCheckBox* CheckBoxReportFileAnzeigen;
    QCheckBox* CheckBox1;
    platform::THotSpeedButton* SpeedButton1;
    QGroupBox* GroupBoxReport;
    platform::PlainTextView* RichEditReport;
    QFrame* Panel3;
    platform::THotSpeedButton* SpeedButtonSaveReport;

    // Entry page.
    QLabel* Label6;
    QLabel* Label7;
    QLabel* Label8;
    QLabel* Label9;
    QLabel* Label10;
    QLineEdit* EditStart1;
    QLineEdit* EditStart2;
    QLineEdit* EditStart3;
    QLineEdit* EditStart4;
    QLineEdit* EditEnde1;
    QLineEdit* EditEnde2;
    QLineEdit* EditEnde3;
    QLineEdit* EditEnde4;
    QLineEdit* EditBeschreibung;
    QPushButton* BitBtn1;
    QPushButton* BitBtnCancel;

    // Non-visual components.
    platform::TPing* PingProbe;
    platform::TWSocket* WSocketProbe;
    platform::TImageList ImageList{16, 16};
    platform::FileDialogOptions OpenDialogReportFileName;
    platform::FileDialogOptions SaveDialogReport;

    static constexpr QSize MinimumClientSize{530, 426};

    qint32 EntryMode = 0; // 1 while the entry page is open for a new range

    // Range list rows as the settings file stores them.
    QTreeWidgetItem* AppendRange(const RangeEntry& entry);
    RangeEntry RangeAt(int row) const;
    // SettingsDir + "PROBE.ini", loaded when the window is made; its writers are the handlers
    // that change a setting.
    ProbeSettings Settings;
    // The three echo parameter edits, as whole numbers, to the values in force in Settings.
    void ApplyEchoParameters();

    // Range editor and echo parameters (FormVindraRanges.cpp, FormVindraParameters.cpp).
    // The edit's text as a value an echo request can carry; a text that cannot be used marks
    // the edit with the reason and gives false.
    bool EchoParameterValue(QLineEdit* edit, const EchoParameter& parameter, int* value);
    // Focus left one of the three echo parameter edits.
    void EchoParameterLeft(QLineEdit* edit);
    // Raised while the settings file is loaded: list and edit changes then are no user changes.
    bool LoadingSettings = false;

    // The status line's text.
    QString StatusText() const;
    void SetStatusText(const QString& text);

  protected:
    TFormVindra();
    friend class TfrmVelkTemplate;

    void EndActivity() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    void createSettingsPage();
    void createProbePage();
    void createReportPage();
    void createEntryPage();
    void bindHandlers();
    void applyTabOrder();
    // Gives every caption the room its text needs in the language shown: labels take their
    // text's width, check boxes grow, and the controls after one on its row move right.
    void ArrangeCaptions();
    void LoadSettings();

    // Probing: the window's sweep (probing/Sweep.h); the handlers above forward to it.
  public:
    // A running sweep serves alone: a further Start, or an automatic start at a show, runs none.
    bool SweepRunning() const;
    Sweep& Probing() { return *sweep_; }

  private:
    std::unique_ptr<Sweep> MakeSweep(); // probing/FormVindraProbing.cpp
    // What the history viewer shows (report/FormVindraReport.cpp).
    bool viewerLoaded_ = false;
    QString viewerPath_;
    QByteArray viewerIdentity_;

    std::unique_ptr<Sweep> sweep_;
};
