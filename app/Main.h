#pragma once

#include <QWidget>
#include <array>
#include <memory>

#include "app/Platform.h"
#include "engine/JobHost.h"
#include "engine/TilingJob.h"
#include "source/VorelManager.h"

class QComboBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;

namespace ardentile {

class TForm2;
class TNumericEdit;

// The main window. Its handlers turn user actions into calls on the reader and the tiling
// job, and it is the job's host: status text, level bars, settings, pointer and pump.
class TForm1 : public QWidget, public TJobHost {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 550;
  static constexpr int kClientHeight = 281;

  explicit TForm1(TPlatform& platform, QWidget* parent = nullptr);
  ~TForm1() override;

  // The About box and the raw dimensions question, created after the window.
  void UseDialogs(TForm2* about, TRawInfoProvider* rawInfo);

  void FormCreate();
  void SpeedButton1Click();
  void SpeedButton2Click();
  void cxLabel2DblClick();
  void rbPanoJsClick();
  void BtnViewClick();
  void btnAboutClick();
  bool FormCloseQuery();

  // Last answer of the close query.
  bool CanClose = true;

  TTilingJob& Job() { return *job_; }
  TVorel& Vorel() { return vorel_; }

  // TJobHost
  void ShowMessage(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void ShowLevelBar(int bar, const TLevelBar& state) override;
  void PumpEvents() override;
  void SetBusyPointer(bool busy) override;
  int64_t NowMs() override;
  void SetControlEnabled(TControl control, bool enabled) override;
  TViewerLayout ViewerChoice() override;
  std::string TileSizeText() override;
  void SetTileSizeText(const std::string& text) override;
  int QualityValue() override;
  int FilterIndex() override;
  std::string OutputFolderText() override;
  std::string InputPath() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControls();
  void ClearFileInfo();

  TPlatform& platform_;
  // The one reader record of the program; the job reads from it.
  TVorel vorel_;
  std::unique_ptr<TTilingJob> job_;
  TForm2* about_ = nullptr;
  TRawInfoProvider* rawInfo_ = nullptr;
  bool centred_ = false;
  std::string outputFolderStart_;

  QLabel* cxLabel1_ = nullptr;
  QLabel* cxLabel2_ = nullptr;
  QToolButton* SpeedButton1_ = nullptr;
  QToolButton* SpeedButton2_ = nullptr;
  QPushButton* btnTile_ = nullptr;
  QPushButton* BtnView_ = nullptr;
  QPushButton* btnStop_ = nullptr;
  QPushButton* btnAbout_ = nullptr;
  std::array<QLabel*, 4> infoLabels_{};  // Label3 .. Label6
  TNumericEdit* edtTX_ = nullptr;
  TNumericEdit* edtQuality_ = nullptr;
  QComboBox* cbScaling_ = nullptr;
  QRadioButton* rbPanoJs_ = nullptr;
  QRadioButton* rbOpenZoom_ = nullptr;
  QRadioButton* rbDeepZoom_ = nullptr;
  QRadioButton* rbNone_ = nullptr;
  std::array<QProgressBar*, kLevelBarCount> PBZL_{};
  QStatusBar* Stat1_ = nullptr;
};

}  // namespace ardentile
