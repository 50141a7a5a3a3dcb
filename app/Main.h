#pragma once

#include <QWidget>
#include <array>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/Platform.h"
#include "engine/JobEvents.h"
#include "engine/RunJob.h"
#include "source/VorelManager.h"

class QCheckBox;
class QComboBox;
class QMimeData;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QStatusBar;
class QToolButton;

namespace ardentile {

class TForm2;
class TNumericEdit;
class TPixelOptions;

// The job fields the window keeps from one job to the next.
struct TWindowJob {
  // Output folder of the last job, ending in the separator: View opens its page.
  std::string OutputDir;
  // True while the tile-size box holds exactly "128", "256", "512" or "1024".
  bool TileSizeAccepted = false;
  // Set by Stop, cleared when a job starts; the job asks for it at each pump.
  bool StopRequested = false;
  int64_t JobStartMs = 0;
  int64_t JobEndMs = 0;
  // The settings of the last job started.
  TJobSettings Settings;
  // Where the viewer asset archives lie: the program's own folder unless a test says otherwise.
  std::filesystem::path AssetFolder;
  // Worker threads for the pixel work; 0 one per core.
  int Threads = 0;
};

// The main window. Its handlers turn user actions into calls on the reader and the tiling
// job, whose settings it reads from its controls; it shows the job's events: status text,
// level bars, messages, pointer and pump.
class TForm1 : public QWidget, public TJobEvents {
  Q_OBJECT

 public:
  static constexpr int kClientWidth = 550;
  static constexpr int kClientHeight = 281;
  // With a layout built from pixels chosen, the window grows by the panels of its options.
  static constexpr int kTileOptionsTop = 264;
  static constexpr int kStatusHeight = 19;
  // The tile-size box's bounds with the window's own layouts.
  static constexpr int kTileBoxMin = 64;
  static constexpr int kTileBoxMax = 2048;

  explicit TForm1(TPlatform& platform, QWidget* parent = nullptr);
  ~TForm1() override;

  // The About box and the raw dimensions question, created after the window.
  void UseDialogs(TForm2* about, TRawInfoProvider* rawInfo);

  void FormCreate();
  void SpeedButton1Click();
  // Steps of the input choice after the dialog: the file chosen there or dropped on the
  // window.
  void InputChosen(const std::string& path);
  void SpeedButton2Click();
  void cxLabel2DblClick();
  void rbPanoJsClick();
  void edtTXChange(const std::string& text);
  // The Split command: reads the settings, runs the job, appends the elapsed time.
  void btnTileClick();
  void btnStopClick() { job_.StopRequested = true; }
  void BtnViewClick();
  void btnAboutClick();
  bool FormCloseQuery();

  // Last answer of the close query.
  bool CanClose = true;

  TWindowJob& Job() { return job_; }
  TVorel& Vorel() { return vorel_; }

  void EnableInputs();
  void DisableInputs();
  void ResetLevelBars();

  // TJobEvents
  void ShowMessage(const std::string& text) override;
  void ShowStatus(const std::string& text) override;
  void ShowLevelBar(int bar, const TLevelBar& state) override;
  bool ShouldStop() override;
  void JobStarted() override;
  void SetBusyPointer(bool busy) override;
  std::optional<TViewerLayout> ViewerChoiceAfterCut() override;

 protected:
  void closeEvent(QCloseEvent* event) override;
  void showEvent(QShowEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;
  void dragEnterEvent(QDragEnterEvent* event) override;
  void dropEvent(QDropEvent* event) override;

 private:
  void CreateControls();
  void CreateFileControls();
  void CreateFileInfo();
  void CreateTileInfo();
  void CreateViewerChoice();
  void CreateLevelBars();
  // The chosen layout's limits and options on the controls, the window's size with them.
  void LayoutChosen();
  // The label filters after the four of the list, with the layouts built from pixels alone.
  void OfferLabelFilters(bool offered);
  const TLayout& ChosenLayout() const;
  // The options of a layout built from pixels; false when one is refused (with a message).
  bool ReadPixelSettings(const TLayout& layout, TJobSettings& settings);
  void ClearFileInfo();
  std::string DroppedFile(const QMimeData* data) const;
  TViewerLayout ViewerChoice() const;
  void SetTileSizeBox(const std::string& text);
  // The job's settings as the controls hold them.
  TJobSettings ReadSettings();
  // Runs one job of the layout the settings name to its end: completed, aborted, or refused
  // before it began; the outcome stands in the status text.
  void RunTilingJob(const TJobSettings& settings, const TJobPart& part);
  // What every job that started does at its end.
  void EndSteps(const TJobResult& result);

  TPlatform& platform_;
  // The one reader record of the program; the job reads from it.
  TVorel vorel_;
  TWindowJob job_;
  // The status text shown, which the elapsed time is appended to.
  std::string status_;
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
  // Every layout's button, the window's four first.
  std::vector<std::pair<QRadioButton*, const TLayout*>> layoutButtons_;
  QCheckBox* chkZip_ = nullptr;
  std::unique_ptr<TPixelOptions> pixelOptions_;
  std::array<QProgressBar*, kLevelBarCount> PBZL_{};
  QStatusBar* Stat1_ = nullptr;
};

}  // namespace ardentile
