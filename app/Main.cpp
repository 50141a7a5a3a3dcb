/*
 * Builds the main window, turns clicks and dropped files into calls on the reader and the tiling
 * job, and shows what the job reports. InputChosen fills vorel_ from a file; btnTileClick gathers
 * the settings from the controls and hands both to RunJob, which reports back through the
 * TJobEvents methods here. ShouldStop pumps events in the middle of a job, so handlers can run
 * while RunJob is still on the stack; the enabled state of the controls, set by JobStarted and
 * EndSteps, keeps them from interfering. The checked layout button decides the limits, the option
 * panels and the window's height.
 */
#include "app/Main.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QStatusBar>
#include <QStyle>
#include <QToolButton>
#include <QUrl>
#include <algorithm>
#include <climits>
#include <filesystem>

#include "app/About.h"
#include "app/PixelOptions.h"
#include "app/Widgets.h"
#include "app/WindowRules.h"
#include "engine/StoppedJob.h"
#include "raster/Resample.h"
#include "source/InputCheck.h"
#include "source/VorelUtils.h"

namespace ardentile {

namespace {

QString Q(const std::string& text) {
  return QString::fromStdString(text);
}

template <typename T>
T* Named(T* widget, const char* name) {
  widget->setObjectName(name);
  return widget;
}

QLabel* FramedDisplay(const char* name, int left, int top, QWidget* parent) {
  auto* label = Named(new QLabel(parent), name);
  label->setGeometry(left, top, 318, 21);
  label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
  label->setAutoFillBackground(true);
  label->setBackgroundRole(QPalette::Base);
  label->setIndent(3);
  return label;
}

QLabel* Text(const QString& text, const QRect& place, Qt::Alignment alignment, QWidget* parent) {
  auto* label = new QLabel(text, parent);
  label->setGeometry(place);
  label->setAlignment(alignment | Qt::AlignVCenter);
  return label;
}

QPushButton* Button(const char* name, const QString& caption, int left, int top, QWidget* parent) {
  auto* button = Named(new QPushButton(caption, parent), name);
  button->setGeometry(left, top, 75, 25);
  return button;
}

QToolButton* PictureButton(const char* name, QStyle::StandardPixmap picture, int left, int top,
                           QWidget* parent) {
  auto* button = Named(new QToolButton(parent), name);
  button->setGeometry(left, top, 23, 22);
  button->setIcon(parent->style()->standardIcon(picture));
  return button;
}

}  // namespace

// The font is set before the controls are made, as they inherit it and TPixelOptions sizes its
// captions from its metrics. The connections come after the controls, so the values written while
// building, such as the first checked layout, reach no handler.
TForm1::TForm1(TPlatform& platform, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      platform_(platform) {
  setObjectName("Form1");
  setWindowIcon(ProgramIcon());
  // The layout is in fixed pixels, so the text is too; narrow faces first, as the captions
  // have little room.
  QFont small = font();
  small.setFamilies({"Tahoma", "Segoe UI", "Liberation Sans", "Arimo", "Noto Sans",
                     "DejaVu Sans Condensed", small.family()});
  small.setPixelSize(11);
  setFont(small);
  setFixedSize(kClientWidth, kClientHeight);
  setAcceptDrops(true);
  CreateControls();

  connect(SpeedButton1_, &QToolButton::clicked, this, &TForm1::SpeedButton1Click);
  connect(SpeedButton2_, &QToolButton::clicked, this, &TForm1::SpeedButton2Click);
  cxLabel2_->installEventFilter(this);
  connect(edtTX_, &TNumericEdit::EditTextChanged, this,
          [this](const QString& text) { edtTXChange(text.toStdString()); });
  for (QRadioButton* button : {rbPanoJs_, rbOpenZoom_, rbDeepZoom_})
    connect(button, &QRadioButton::clicked, this, &TForm1::rbPanoJsClick);
  // Of the button going off and the one going on, only the latter is acted on. Qt emits toggled
  // before clicked, so LayoutChosen has set the new bounds by the time the clicked handler writes
  // the default tile size.
  for (const auto& [button, layout] : layoutButtons_) {
    connect(button, &QRadioButton::toggled, this, [this](bool on) {
      if (on) LayoutChosen();
    });
    // A layout of the command line's starts from its own tile size, as the others do from 256.
    if (!layout->Choice())
      connect(button, &QRadioButton::clicked, this, [this, layout = layout] {
        SetTileSizeBox(std::to_string(layout->Limits().DefaultTileSize));
      });
  }
  connect(chkZip_, &QCheckBox::toggled, this, [this](bool zip) { pixelOptions_->ZipChosen(zip); });
  connect(btnTile_, &QPushButton::clicked, this, &TForm1::btnTileClick);
  connect(btnStop_, &QPushButton::clicked, this, &TForm1::btnStopClick);
  connect(BtnView_, &QPushButton::clicked, this, &TForm1::BtnViewClick);
  connect(btnAbout_, &QPushButton::clicked, this, &TForm1::btnAboutClick);

  FormCreate();
}

// Defined here because deleting the unique_ptr member needs TPixelOptions as a complete type, and
// the header only declares it.
TForm1::~TForm1() = default;

// The option panels are made before the fitting loops, so that their captions and check boxes are
// covered too. Labels with an object name are left out of the fitting, as they show changing
// values such as a file name.
void TForm1::CreateControls() {
  CreateFileControls();
  CreateFileInfo();
  CreateTileInfo();
  CreateViewerChoice();
  CreateLevelBars();
  pixelOptions_ = std::make_unique<TPixelOptions>(this, kTileOptionsTop);

  // Captions and radio texts that would be cut off get a slightly smaller font instead.
  constexpr int kIndicatorRoom = 20;
  constexpr int kSmallestPixels = 9;
  for (QLabel* label : findChildren<QLabel*>()) {
    if (label->objectName().isEmpty()) FitTextWidth(label, label->width(), kSmallestPixels);
  }
  for (QAbstractButton* button : findChildren<QAbstractButton*>())
    if (qobject_cast<QRadioButton*>(button) || qobject_cast<QCheckBox*>(button))
      FitTextWidth(button, button->width() - kIndicatorRoom, kSmallestPixels);

  Stat1_ = Named(new QStatusBar(this), "Stat1");
  Stat1_->setSizeGripEnabled(false);
  Stat1_->setGeometry(0, 262, kClientWidth, kClientHeight - 262);
}

void TForm1::CreateFileControls() {
  Text("Input file", QRect(8, 8, 200, 15), Qt::AlignLeft, this);
  cxLabel1_ = FramedDisplay("cxLabel1", 8, 24, this);
  SpeedButton1_ = PictureButton("SpeedButton1", QStyle::SP_DialogOpenButton, 330, 24, this);
  SpeedButton1_->setToolTip("Input file");
  Text("Output directory", QRect(8, 56, 200, 15), Qt::AlignLeft, this);
  cxLabel2_ = FramedDisplay("cxLabel2", 8, 72, this);
  SpeedButton2_ = PictureButton("SpeedButton2", QStyle::SP_DirIcon, 330, 72, this);
  SpeedButton2_->setToolTip("Output directory");

  btnTile_ = Button("btnTile", "Split", 368, 24, this);
  BtnView_ = Button("BtnView", "View", 456, 24, this);
  btnStop_ = Button("btnStop", "Stop", 368, 72, this);
  btnAbout_ = Button("btnAbout", "About", 456, 72, this);
  btnTile_->setEnabled(false);
  BtnView_->setEnabled(false);
  btnStop_->setEnabled(false);
}

void TForm1::CreateFileInfo() {
  auto* fileInfo = Named(new TPanelBox("File info", QRect(8, 112, 137, 89), this), "pnlFileInfo");
  const char* const captions[] = {"Size :", "Width  :", "Height :", "Bit :"};
  const char* const names[] = {"Label3", "Label4", "Label5", "Label6"};
  for (int row = 0; row < 4; ++row) {
    const int top = 8 + 22 * row;
    fileInfo->Place(Text(captions[row], QRect(), Qt::AlignRight, fileInfo), 4, top, 46, 15);
    infoLabels_[row] = Named(Text(QString(), QRect(), Qt::AlignRight, fileInfo), names[row]);
    fileInfo->Place(infoLabels_[row], 52, top, 78, 15);
  }
}

void TForm1::CreateTileInfo() {
  auto* tileInfo = Named(new TPanelBox("Tile info", QRect(148, 112, 205, 89), this), "pnlTileInfo");
  tileInfo->Place(Text("Tile size :", QRect(), Qt::AlignRight, tileInfo), 2, 6, 56, 21);
  edtTX_ = Named(new TNumericEdit(kTileBoxMin, kTileBoxMax, tileInfo), "edtTX");
  edtTX_->SetMaxDigits(4);
  edtTX_->SetEditText("256");
  tileInfo->Place(edtTX_, 60, 6, 50, 21);
  tileInfo->Place(Text("Quality :", QRect(), Qt::AlignRight, tileInfo), 110, 6, 42, 21);
  edtQuality_ = Named(new TNumericEdit(5, 100, tileInfo), "edtQuality");
  edtQuality_->SetMaxDigits(3);
  tileInfo->Place(edtQuality_, 154, 6, 45, 21);
  tileInfo->Place(Text("Resizing filter :", QRect(), Qt::AlignRight, tileInfo), 2, 38, 74, 21);
  cbScaling_ = Named(new QComboBox(tileInfo), "cbScaling");
  // ReadSettings stores the index itself as the filter, so the entries must stay in the order of
  // the filter values.
  cbScaling_->addItems({"Nearest (fastest)", "Bilinear", "Bicubic", "Lanczos (slowest)"});
  cbScaling_->setCurrentIndex(0);
  tileInfo->Place(cbScaling_, 78, 38, 121, 21);
  // Below the specified rows, where the panel has room.
  chkZip_ = Named(new QCheckBox("Zip output", tileInfo), "chkZip");
  chkZip_->setToolTip("The whole output as one zip file beside the output folder");
  tileInfo->Place(chkZip_, 4, 64, 120, 17);
}

void TForm1::CreateViewerChoice() {
  auto* viewer = Named(new TPanelBox("Viewer", QRect(8, 204, 345, 49), this), "pnlViewer");
  rbPanoJs_ = Named(new QRadioButton("PanoJS", viewer), "rbPanoJs");
  rbOpenZoom_ = Named(new QRadioButton("OpenZoom/Zoomify", viewer), "rbOpenZoom");
  rbDeepZoom_ = Named(new QRadioButton("Deep Zoom", viewer), "rbDeepZoom");
  rbNone_ = Named(new QRadioButton("None", viewer), "rbNone");
  viewer->Place(rbPanoJs_, 4, 8, 70, 17);
  viewer->Place(rbOpenZoom_, 75, 8, 128, 17);
  viewer->Place(rbDeepZoom_, 204, 8, 88, 17);
  viewer->Place(rbNone_, 293, 8, 50, 17);
  // Radio buttons with the same parent exclude each other, so the second row's buttons, made below
  // in the same panel, join this choice.
  rbPanoJs_->setChecked(true);
  for (QRadioButton* button : {rbPanoJs_, rbOpenZoom_, rbDeepZoom_, rbNone_}) {
    const TViewerLayout choice = button == rbPanoJs_     ? TViewerLayout::PanoJS
                                 : button == rbOpenZoom_ ? TViewerLayout::Zoomify
                                 : button == rbDeepZoom_ ? TViewerLayout::DeepZoom
                                                         : TViewerLayout::None;
    layoutButtons_.push_back({button, &FindLayout(choice)});
  }
  // The other layouts on a second row, named as they are on the command line, in equal
  // columns across the panel: the first row's last column is too narrow for most names.
  // More layouts than four columns hold share the row, their texts made smaller to fit.
  std::vector<const TLayout*> others;
  for (const TLayout* layout : Layouts())
    if (!layout->Choice()) others.push_back(layout);
  constexpr int kRowLeft = 4;
  constexpr int kRowWidth = 337;
  // With three other layouts there are still four columns: the buttons start at 4, 88 and 172 and
  // are 83 wide, a pixel short of the next column. Multiplying before dividing keeps the rounding
  // from adding up, so the last column ends at 4 + 337 = 341.
  const int columns = std::max<int>(4, static_cast<int>(others.size()));
  for (int column = 0; column < static_cast<int>(others.size()); ++column) {
    const QString title = Q(std::string(others[column]->Name())).toUpper();
    auto* button = new QRadioButton(title, viewer);
    button->setObjectName("rb" + title);
    const int left = kRowLeft + column * kRowWidth / columns;
    const int right = kRowLeft + (column + 1) * kRowWidth / columns;
    viewer->Place(button, left, 28, right - left - 1, 17);
    layoutButtons_.push_back({button, others[column]});
  }
}

void TForm1::CreateLevelBars() {
  auto* levels = Named(new TPanelBox("Zoom levels", QRect(356, 112, 181, 141), this), "pnlLevels");
  // A bar is 10 pixels narrower than the one below it and starts 5 further right: bar 0 spans 9 to
  // 169 and bar 1 14 to 164, both centred on 89. They stay hidden until ShowLevelBar shows them.
  for (int k = 0; k < kLevelBarCount; ++k) {
    auto* bar = new QProgressBar(levels);
    bar->setObjectName(QStringLiteral("PBZL%1").arg(k));
    bar->setTextVisible(false);
    bar->setRange(0, 100);
    bar->setValue(0);
    // A pyramid: full resolution at the bottom and widest.
    levels->Place(bar, 9 + 5 * k, 108 - 10 * k, 160 - 10 * k, 10);
    bar->hide();
    PBZL_[k] = bar;
  }
}

void TForm1::UseDialogs(TForm2* about, TRawInfoProvider* rawInfo) {
  about_ = about;
  rawInfo_ = rawInfo;
}

void TForm1::FormCreate() {
  edtQuality_->SetEditText("100");
  edtQuality_->setEnabled(true);
  rbOpenZoom_->setEnabled(true);
  rbDeepZoom_->setEnabled(true);
  cbScaling_->setEnabled(true);
  SpeedButton2_->setEnabled(true);
  setWindowTitle(kProgramCaption);
}

void TForm1::SpeedButton1Click() {
  InputChosen(platform_.ChooseFile(this, InputFileFilters()));
}

// An empty or missing path leaves everything as it was. Otherwise the inputs are disabled during
// the check and enabled again whether or not the image is valid.
void TForm1::InputChosen(const std::string& path) {
  std::error_code ignored;
  if (path.empty() || !std::filesystem::exists(path, ignored)) return;
  DisableInputs();
  ResetLevelBars();
  // Every image the readers know, chosen by its content, as the command line reads it.
  TInputPolicy policy;
  policy.AnyFormat = true;
  // Without a provider from UseDialogs no file counts as valid.
  const bool valid = rawInfo_ != nullptr && CheckInputFile(vorel_, path, *this, *rawInfo_, policy);
  if (valid) {
    infoLabels_[0]->setText(Q(FormatGrouped(vorel_.FileSize)));
    infoLabels_[1]->setText(Q(FormatGrouped(vorel_.Width)));
    infoLabels_[2]->setText(Q(FormatGrouped(vorel_.Height)));
    infoLabels_[3]->setText(QString::number(ShownBits(vorel_)));
    ShowStatus("Image is valid");
    // The tool tip is data here, not just a hint: the label shows the bare file name, and
    // btnTileClick takes the input's full path from the tool tip.
    cxLabel1_->setToolTip(Q(path));
    cxLabel1_->setText(Q(FileNameOnly(path)));
    outputFolderStart_ = FolderOfFile(path);
    cxLabel2_->setText(Q(outputFolderStart_));
  } else {
    // The hint keeps the previous path, so Split still finds that file and refuses it.
    ClearFileInfo();
  }
  EnableInputs();
}

void TForm1::ClearFileInfo() {
  cxLabel1_->clear();
  for (QLabel* label : infoLabels_) label->clear();
}

void TForm1::SpeedButton2Click() {
  const auto folder = platform_.ChooseFolder(this, "Output directory", outputFolderStart_);
  if (folder) {
    outputFolderStart_ = *folder;
    cxLabel2_->setText(Q(FolderText(*folder)));
  } else {
    // An empty label makes btnTileClick fall back to the input file's folder. outputFolderStart_
    // keeps the last folder for the next dialog.
    cxLabel2_->clear();
  }
}

void TForm1::cxLabel2DblClick() {
  cxLabel2_->clear();
}

void TForm1::rbPanoJsClick() {
  edtTX_->SetEditText("256");
}

void TForm1::edtTXChange(const std::string& text) {
  job_.TileSizeAccepted = IsAcceptedTileSize(text);
}

// Calls edtTXChange directly, so that TileSizeAccepted matches the new text whether or not
// SetEditText reports the change.
void TForm1::SetTileSizeBox(const std::string& text) {
  edtTX_->SetEditText(Q(text));
  edtTXChange(text);
}

void TForm1::EnableInputs() {
  SpeedButton1_->setEnabled(true);
  btnTile_->setEnabled(true);
}

// View is disabled here but not enabled again by EnableInputs: that is left to EndSteps, after a
// completed job.
void TForm1::DisableInputs() {
  SpeedButton1_->setEnabled(false);
  btnTile_->setEnabled(false);
  BtnView_->setEnabled(false);
}

void TForm1::ResetLevelBars() {
  for (QProgressBar* bar : PBZL_) {
    bar->setValue(bar->minimum());
    bar->hide();
  }
}

TJobSettings TForm1::ReadSettings() {
  TJobSettings settings;
  // An index of -1, with nothing selected, gives Nearest just as 0 does.
  const int filter = cbScaling_->currentIndex();
  // The label filters are listed with the layouts built from pixels alone.
  settings.Filter = filter >= 1 && filter < cbScaling_->count() ? filter : Nearest;
  // A text still being typed is held within the bounds first, as leaving the box would.
  edtQuality_->interpretText();
  settings.Quality = edtQuality_->value() & 0xFF;
  settings.AssetFolder = job_.AssetFolder;
  settings.Threads = job_.Threads;
  return settings;
}

// Runs when a layout button goes on. Under a layout built from pixels with a fixed tile size, that
// size is written into the box and the box is greyed; any other layout enables it again.
void TForm1::LayoutChosen() {
  const TLayout& layout = ChosenLayout();
  const TLayoutLimits limits = layout.Limits();
  const bool pixels = layout.LevelOrigin() == TLevelOrigin::Pixels;
  // The window's own layouts keep the box's bounds; the others take what they declare.
  edtTX_->setRange(pixels ? static_cast<int>(limits.MinTileSize) : kTileBoxMin,
                   pixels ? static_cast<int>(limits.MaxTileSize) : kTileBoxMax);
  edtTX_->setEnabled(!(pixels && limits.FixedTileSize()));
  if (pixels && limits.FixedTileSize()) SetTileSizeBox(std::to_string(limits.MinTileSize));
  edtQuality_->setRange(limits.MinQuality, limits.MaxQuality);
  chkZip_->setEnabled(limits.Takes(TLayoutOption::Container));
  OfferLabelFilters(pixels);
  // The window grows to hold the panels; the specified face is back with the other layouts.
  const int grown = pixelOptions_->Show(layout);
  // With 123 pixels of panels the height is 264 + 123 + 5 + 19 = 411 and the status bar sits at
  // 392. The window's own layouts go back to 281.
  const int height = pixels ? kTileOptionsTop + grown + 5 + kStatusHeight : kClientHeight;
  setFixedSize(kClientWidth, height);
  Stat1_->setGeometry(0, height - kStatusHeight, kClientWidth, kStatusHeight);
}

// The count tells whether the two entries are already listed, so going from one pixel layout to
// another neither doubles them nor loses the choice.
void TForm1::OfferLabelFilters(bool offered) {
  constexpr int kListed = Lanczos + 1;
  if (offered && cbScaling_->count() == kListed) {
    cbScaling_->addItem("Mode (labels)");
    cbScaling_->addItem("Median (labels)");
  } else if (!offered && cbScaling_->count() > kListed) {
    // The choice goes back to the first entry before its own is removed, as the list would
    // otherwise settle on a neighbour by itself. The removal can repeat one index because later
    // entries move up into it.
    if (cbScaling_->currentIndex() >= kListed) cbScaling_->setCurrentIndex(0);
    while (cbScaling_->count() > kListed) cbScaling_->removeItem(kListed);
  }
}

bool TForm1::ReadPixelSettings(const TLayout& layout, TJobSettings& settings) {
  const TLayoutLimits limits = layout.Limits();
  edtTX_->interpretText();
  // A size within the box's bounds may still be one the layout does not take. It gives way to the
  // default, in the box as well, so the user sees the size the job gets.
  if (!limits.TakesTileSize(static_cast<uint32_t>(edtTX_->value())))
    SetTileSizeBox(std::to_string(limits.DefaultTileSize));
  settings.TileSize = static_cast<uint32_t>(edtTX_->value());
  if (const std::string refusal = pixelOptions_->Read(layout, settings); !refusal.empty()) {
    ShowMessage(refusal);
    return false;
  }
  return true;
}

void TForm1::btnTileClick() {
  TJobSettings settings = ReadSettings();
  job_.JobStartMs = platform_.NowMs();
  const TLayout& layout = ChosenLayout();
  settings.Layout = layout.Name();
  // A greyed check box can still be checked from an earlier layout, so both states are asked. This
  // must come before ReadPixelSettings, which may turn Zip into Szi.
  if (chkZip_->isEnabled() && chkZip_->isChecked()) settings.Container = TContainer::Zip;
  if (layout.LevelOrigin() == TLevelOrigin::Pixels) {
    ResetLevelBars();
    if (!ReadPixelSettings(layout, settings)) return;
  } else {
    // These layouts take the box's text when it is one of the four accepted sizes; "300" is
    // replaced by the layout's default, in the box too. With OverridesTileSize the default
    // replaces even an accepted size.
    const std::string defaultSize = std::to_string(layout.Limits().DefaultTileSize);
    if (layout.Limits().OverridesTileSize) SetTileSizeBox(defaultSize);
    ResetLevelBars();
    if (!job_.TileSizeAccepted) SetTileSizeBox(defaultSize);
    // Held at 0 or above, as a negative number cast to unsigned would become a huge size.
    settings.TileSize =
        static_cast<uint32_t>(std::max(StrToIntZero(edtTX_->EditText().toStdString()), 0));
  }
  settings.Input = cxLabel1_->toolTip().toStdString();
  settings.Output = cxLabel2_->text().toStdString();
  // Beside the input, as the window's own layouts put an empty folder.
  if (settings.Output.empty() && !settings.Input.empty())
    settings.Output = FolderOfFile(settings.Input.string());
  TJobPart part;
  // Asked once the layout, tile size and paths are final, since the search is given these
  // settings. Answer 0 resumes the stopped job; 1 runs with Resume false.
  if (const auto stopped = FindStoppedJob(settings, vorel_)) {
    const int answer = platform_.Ask(this, ContinueQuestion(*stopped), kContinueAnswers);
    if (answer < 0 || answer > 1) return;  // neither: nothing changes
    part.Resume = answer == 0;
  }
  // Stored before the run because EndSteps reads the container from job_.Settings to decide about
  // View.
  job_.Settings = settings;
  RunTilingJob(settings, part);
  job_.JobEndMs = platform_.NowMs();
  ShowStatus(status_ + ". Elapsed time : " + FormatElapsed(job_.JobEndMs - job_.JobStartMs));
}

void TForm1::RunTilingJob(const TJobSettings& settings, const TJobPart& part) {
  const TJobResult result = RunJob(settings, vorel_, *this, part);
  // A refused job never started: the controls are as they were.
  if (result.Outcome == TJobOutcome::Refused)
    btnStop_->setEnabled(false);
  else
    EndSteps(result);
}

// The stop flag is cleared before Stop can be clicked, so a request left from the previous job
// cannot end this one. From here to EndSteps the enabled Stop button marks a running job, which
// FormCloseQuery relies on.
void TForm1::JobStarted() {
  DisableInputs();
  job_.StopRequested = false;
  btnStop_->setEnabled(true);
}

// Gives the controls back after a completed and an aborted job alike; View alone depends on the
// outcome. BtnViewClick appends the page's name straight to OutputDir, so the folder must end in
// its separator.
void TForm1::EndSteps(const TJobResult& result) {
  if (!result.Output.empty()) job_.OutputDir = FolderText(result.Output.string());
  // A page inside a zip is not one the desktop opens.
  if (result.Outcome == TJobOutcome::Completed && !result.Page.empty() &&
      job_.Settings.Container == TContainer::Folder)
    BtnView_->setEnabled(true);
  EnableInputs();
  platform_.SetBusyPointer(false);
  btnStop_->setEnabled(false);
}

void TForm1::BtnViewClick() {
  platform_.OpenWithDefaultProgram(job_.OutputDir + ChosenLayout().PageName());
}

void TForm1::btnAboutClick() {
  if (about_ == nullptr) return;
  // Outer (frame) geometry on both sides. Until the box has been shown once its frame is
  // unknown; it gets the same decoration as this window, so that width is added.
  const QRect window = frameGeometry();
  // Say this window is 550 wide inside and 566 with its frame. An About box not yet shown reports
  // one width for both, so 16 is added to it; once its frame is known, the reported width stands.
  int aboutWidth = about_->frameGeometry().width();
  if (aboutWidth == about_->width()) aboutWidth += window.width() - width();
  about_->move(AboutLeft(window.x(), window.width(), aboutWidth), window.y() + kAboutTopOffset);
  about_->exec();
}

// A close event can arrive through ShouldStop's pump, while RunJob is still on the stack and using
// this window. It is refused until Stop is disabled again.
bool TForm1::FormCloseQuery() {
  CanClose = !btnStop_->isEnabled();
  return CanClose;
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (FormCloseQuery()) {
    event->accept();
  } else {
    event->ignore();
  }
}

void TForm1::showEvent(QShowEvent* event) {
  // Centred at the first showing alone, so a window the user has moved stays put when shown again.
  // On an available area of 1920 by 1040 at the origin the two centres are (959, 519) and (274,
  // 140), which puts a window of 550 by 281 at (685, 379).
  if (!centred_) {
    centred_ = true;
    if (const QScreen* screen = this->screen()) {
      const QRect available = screen->availableGeometry();
      move(available.center() - rect().center());
    }
  }
  QWidget::showEvent(event);
}

// One local file, while the input may be chosen.
std::string TForm1::DroppedFile(const QMimeData* data) const {
  // The Open button's state stands for a running job or check, so a drop handled inside
  // ShouldStop's pump cannot replace vorel_ under the job. Several files at once, or a remote
  // address, give an empty result too.
  if (!SpeedButton1_->isEnabled() || data == nullptr || !data->hasUrls()) return {};
  const QList<QUrl> urls = data->urls();
  if (urls.size() != 1 || !urls.front().isLocalFile()) return {};
  return urls.front().toLocalFile().toStdString();
}

void TForm1::dragEnterEvent(QDragEnterEvent* event) {
  if (!DroppedFile(event->mimeData()).empty()) event->acceptProposedAction();
}

void TForm1::dropEvent(QDropEvent* event) {
  // Asked again at the drop, as the inputs may have been disabled since the drag entered.
  const std::string path = DroppedFile(event->mimeData());
  if (path.empty()) return;
  event->acceptProposedAction();
  InputChosen(path);
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (watched == cxLabel2_ && event->type() == QEvent::MouseButtonDblClick) {
    cxLabel2DblClick();
    return true;
  }
  return QWidget::eventFilter(watched, event);
}

void TForm1::ShowMessage(const std::string& text) {
  platform_.ShowMessage(this, text);
}

void TForm1::ShowStatus(const std::string& text) {
  status_ = text;
  Stat1_->showMessage(Q(text));
}

void TForm1::ShowLevelBar(int bar, const TLevelBar& state) {
  // Levels beyond the bars of the pyramid are not shown.
  if (bar < 0 || bar >= kLevelBarCount) return;
  QProgressBar* progress = PBZL_[static_cast<std::size_t>(bar)];
  // A range of 0 to 0 would turn the bar into a busy indicator; an empty bar is meant.
  const int maximum = static_cast<int>(std::clamp<int64_t>(state.Maximum, 1, INT_MAX));
  // The maximum goes first, because a progress bar ignores a value outside its present range. The
  // position is held to the clamped maximum: 7 of 5 shows a full bar, and 0 of 0 becomes 0 of 1,
  // an empty one.
  progress->setMaximum(maximum);
  progress->setValue(static_cast<int>(std::clamp<int64_t>(state.Position, 0, maximum)));
  progress->setVisible(state.Visible);
}

// The pump is what lets a click on Stop reach btnStopClick during a job, so it has to run before
// the flag is read.
bool TForm1::ShouldStop() {
  platform_.PumpEvents();
  return job_.StopRequested;
}

void TForm1::SetBusyPointer(bool busy) {
  platform_.SetBusyPointer(busy);
}

// The layouts without a viewer choice are tried first: with one of them checked the window's four
// buttons are off, and ViewerChoice would fall through to DeepZoom.
const TLayout& TForm1::ChosenLayout() const {
  for (const auto& [button, layout] : layoutButtons_)
    if (!layout->Choice() && button->isChecked()) return *layout;
  return FindLayout(ViewerChoice());
}

std::optional<TViewerLayout> TForm1::ViewerChoiceAfterCut() {
  // Any other layout is not PanoJS, which is all a job that shares its tiles asks.
  return ChosenLayout().Choice().value_or(TViewerLayout::None);
}

TViewerLayout TForm1::ViewerChoice() const {
  if (rbPanoJs_->isChecked()) return TViewerLayout::PanoJS;
  if (rbNone_->isChecked()) return TViewerLayout::None;
  if (rbOpenZoom_->isChecked()) return TViewerLayout::Zoomify;
  return TViewerLayout::DeepZoom;
}

}  // namespace ardentile
