/*
 * Drives the real window with QtTest: each test gets a fresh TForm1 on a fake platform and an
 * empty temporary folder, both made in init() and taken down in cleanup(). A test queues the
 * answers the window will ask for (files, folders, button numbers), clicks real controls found by
 * object name, then reads labels, the status text and what the fake recorded. A click on Split
 * runs the job before it returns; the fake's OnPump callback is the way into a job under way, for
 * a Stop, a close or a drop. The larger tests also compare written files byte for byte, against
 * the command line program or against an uninterrupted run.
 */
#include <archive.h>
#include <archive_entry.h>

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QtTest>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "app/About.h"
#include "app/Main.h"
#include "app/QtPlatform.h"
#include "app/RawInfoDialog.h"
#include "app/Widgets.h"
#include "app/WindowRules.h"
#include "raster/Resample.h"
#include "raster/TileFormat.h"
#include "source/VorelUtils.h"
#include "tests/CodecFixtures.h"
#include "tests/qt/FakePlatform.h"
#include "tests/qt/ImageFiles.h"
#include "tests/qt/KroFile.h"

namespace ardentile {

class MainWindowTest : public QObject {
  Q_OBJECT

 private:
  // Destroyed in reverse order of declaration, so the window goes before the platform it refers
  // to, and the folder with the files goes last. cleanup() keeps the same order by hand.
  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<test::TFakePlatform> platform_;
  std::unique_ptr<TForm1> form_;

  // Looks a control up by object name and class, at any depth below the window. A wrong name or
  // class ends the whole test program through qFatal, so callers use the result without a null
  // check; use form_->findChild directly where a control may be absent.
  template <typename T>
  T* Child(const char* name) const {
    T* widget = form_->findChild<T*>(name);
    if (widget == nullptr) qFatal("no control %s", name);
    return widget;
  }
  QString Status() const { return Child<QStatusBar>("Stat1")->currentMessage(); }
  QString Text(const char* label) const { return Child<QLabel>(label)->text(); }
  bool Enabled(const char* name) const { return Child<QWidget>(name)->isEnabled(); }
  // Sends a real press and release to the middle of the button, so a disabled button does not
  // react, just as for a user.
  void Click(const char* name) { QTest::mouseClick(Child<QAbstractButton>(name), Qt::LeftButton); }
  // A radio button takes clicks on its indicator and caption, which may not reach its middle.
  void ChooseLayout(const QString& name) {
    // The name is put in capitals, so "dzi" finds "rbDZI". The mixed-case buttons such as
    // "rbPanoJs" cannot be reached this way; tests click or check those directly.
    auto* button = Child<QRadioButton>(("rb" + name.toUpper()).toLatin1());
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(8, button->height() / 2));
    // QVERIFY leaves this helper alone on failure; the calling test is marked as failed but runs
    // on. The same holds for the checks in the other helpers and in callbacks.
    QVERIFY(button->isChecked());
  }
  std::string Path(const char* name) const { return dir_->filePath(name).toStdString(); }
  // The output folder as the window shows it. Tests append a page's file name straight to it, so
  // they rely on the separator at its end.
  std::string Folder() const { return FolderText(dir_->path().toStdString()); }

  // Queues the file dialog's answer and then opens the dialog. An empty path reads as a cancelled
  // dialog. If the button is disabled the path stays in the queue and answers the next opening
  // instead.
  void ChooseInput(const std::string& path) {
    platform_->Files.push_back(path);
    Click("SpeedButton1");
  }

  // Runs body once the modal dialog T is up, then makes sure it closes again.
  template <typename T>
  void WhenShown(std::function<void(T*)> body) {
    // Has to be set up before the click that opens the dialog: that click does not return while
    // the modal dialog is up, and this timer fires inside the dialog's own event loop. Passing
    // form_ as context drops the call if the window is destroyed first.
    QTimer::singleShot(0, form_.get(), [this, body] {
      T* dialog = form_->findChild<T*>();
      if (dialog == nullptr || !dialog->isVisible()) {
        QFAIL("the dialog is not shown");
        return;
      }
      body(dialog);
      // A dialog left open by a failed check in body would keep its event loop running and hang
      // the test, so it is closed here.
      if (dialog->isVisible()) dialog->reject();
    });
  }

  // Writes an 8-bit KRO image, chooses it and splits it with the settings the window has at that
  // moment. No output folder is chosen here, so the result goes to the folder the window proposes,
  // that of the image.
  void SplitImage(const char* name, uint32_t width, uint32_t height) {
    QVERIFY(test::WriteKroImage(Path(name), width, height));
    ChooseInput(Path(name));
    QCOMPARE(Status(), QString("Image is valid"));
    Click("btnTile");
  }

  // A test picture in the format its name says: 8-bit PNG, JPEG, JPEG 2000 and WebP, 16-bit
  // TIFF.
  static bool WriteInput(const std::string& path, uint32_t width, uint32_t height) {
    // The picture's samples run from 0 to 65535; the shift keeps the upper byte, so 52000 becomes
    // 203.
    const auto sample = [width, height](uint32_t x, uint32_t y, uint32_t c) {
      return static_cast<int32_t>(test::TestSample(x, y, c, width, height) >> 8);
    };
    // The extension is compared as written, in lower case. Anything but .tif, .jp2, .webp and .png
    // ends up as a JPEG.
    const std::string extension = std::filesystem::path(path).extension().string();
    if (extension == ".tif") return test::WriteTiff(path, width, height, 16);
    if (extension == ".jp2") {
      test::TJp2Fixture jp2;
      jp2.Width = width;
      jp2.Height = height;
      return test::WriteJp2(path, jp2, sample);
    }
    if (extension == ".webp") {
      test::TWebpFixture webp;
      webp.Width = width;
      webp.Height = height;
      return test::WriteWebp(path, webp, sample);
    }
    return test::WriteEncodedImage(path, extension == ".png" ? "png" : "jpeg", width, height);
  }

  // An option as the command line spells it, "--name" or "--name=value", split in two.
  static std::pair<QString, QString> OptionOf(const QString& option) {
    // Splits at the first equals sign, so a value may hold more of them. "--overlap=3" gives
    // "--overlap" and "3"; "--centre" gives itself and an empty value.
    const qsizetype equals = option.indexOf('=');
    if (equals < 0) return {option, {}};
    return {option.left(equals), option.mid(equals + 1)};
  }

  // The window's controls set as the command line's options say; a layout's own option by
  // the control the window makes of its declaration.
  void SetWindowOptions(const QString& layout, const QString& format, bool zip,
                        const QStringList& options) {
    // The layout must be chosen before this runs, because choosing one sets the tile size and
    // fills the format and filter lists. The format is found by the data behind its row, not by
    // the title shown.
    auto* formats = Child<QComboBox>("cbFormat");
    formats->setCurrentIndex(formats->findData(format));
    // Set before the options are walked: the chkSzi box that "--container=szi" ticks is enabled
    // only while zip is on.
    Child<QCheckBox>("chkZip")->setChecked(zip);
    // Options whose value goes into a numeric box. "--skip-blanks" has a tick box as well: with
    // "=230" the loop ticks the box and enters 230, and without a value the threshold keeps what
    // it shows.
    const std::map<QString, const char*> edits{
        {"--tile-size", "edtTX"}, {"--quality", "edtQuality"}, {"--skip-blanks", "edtThreshold"}};
    const std::map<QString, const char*> lines{{"--title", "edtTitle"},
                                               {"--attribution", "edtAttribution"}};
    for (const QString& given : options) {
      const auto [option, value] = OptionOf(given);
      if (option == "--skip-blanks") Child<QCheckBox>("chkSkipBlanks")->setChecked(true);
      if (edits.contains(option) && !value.isEmpty())
        Child<TNumericEdit>(edits.at(option))->SetEditText(value);
      if (lines.contains(option)) Child<QLineEdit>(lines.at(option))->setText(value);
      if (option == "--chroma") Child<QCheckBox>("chkChroma")->setChecked(value == "444");
      if (option == "--properties") Child<QCheckBox>("chkProperties")->setChecked(true);
      if (option == "--viewer") Child<QCheckBox>("chkPage")->setChecked(value != "none");
      if (option == "--container") Child<QCheckBox>("chkSzi")->setChecked(value == "szi");
      if (option == "--filter") {
        auto* filters = Child<QComboBox>("cbScaling");
        // The position of the name in kFilterNames is used as the row of the list, so both must
        // keep the same order. An unknown name gives the position past the last name; if the list
        // has no such row, the combo box has no selection, index -1, and the check below fails.
        filters->setCurrentIndex(static_cast<int>(
            std::find(kFilterNames.begin(), kFilterNames.end(), value) - kFilterNames.begin()));
        QCOMPARE(filters->currentIndex() >= 0, true);
      }
      // Builds the object name of a control made from a layout's own declaration: "dzi" with
      // "--overlap" gives "dzi-overlap", and "iiif" with "--iiif-id" gives "iiif-iiif-id".
      const QString own = layout + "-" + option.mid(2);
      // The four lookups differ in class, so the one that matches the control's class applies the
      // value and the others find nothing. An option without such a control passes through here
      // without effect. A flag needs no value: being named is enough to tick it.
      if (auto* flag = form_->findChild<QCheckBox*>(own)) flag->setChecked(true);
      if (auto* choice = form_->findChild<QComboBox*>(own))
        choice->setCurrentIndex(choice->findData(value));
      if (auto* number = form_->findChild<TNumericEdit*>(own)) number->SetEditText(value);
      if (auto* line = form_->findChild<QLineEdit*>(own)) line->setText(value);
    }
  }

  // The entries of a zip file with their bytes, by name; the times they carry are left out.
  static std::map<std::string, std::string> ZipEntries(const std::string& path) {
    std::map<std::string, std::string> entries;
    // The deleter closes the archive on every way out, the early returns included.
    std::unique_ptr<archive, decltype(&archive_read_free)> zip(archive_read_new(),
                                                               archive_read_free);
    archive_read_support_format_zip(zip.get());
    if (archive_read_open_filename(zip.get(), path.c_str(), 1 << 16) != ARCHIVE_OK) return {};
    archive_entry* entry = nullptr;
    while (archive_read_next_header(zip.get(), &entry) == ARCHIVE_OK) {
      // The buffer takes its size from the entry's header, so the comparison depends on entries
      // that state their size. A read that gives fewer bytes discards the whole result and returns
      // an empty map.
      std::string bytes(static_cast<std::size_t>(archive_entry_size(entry)), '\0');
      if (archive_read_data(zip.get(), bytes.data(), bytes.size()) !=
          static_cast<la_ssize_t>(bytes.size()))
        return {};
      entries[archive_entry_pathname(entry)] = std::move(bytes);
    }
    return entries;
  }

  // Every file under a folder (or every entry of a zip) with its bytes, by its path inside.
  static std::map<std::string, std::string> FilesOf(const std::string& root) {
    namespace fs = std::filesystem;
    std::map<std::string, std::string> files;
    const auto read = [](const fs::path& file) {
      std::ifstream in(file, std::ios::binary);
      return std::string(std::istreambuf_iterator<char>(in), {});
    };
    // A regular file is taken for a zip, and a path that is neither file nor folder gives an empty
    // map. Two empty maps are equal, so a caller that compares results has to check separately
    // that there was something to compare.
    if (fs::is_regular_file(root)) return ZipEntries(root);
    if (!fs::is_directory(root)) return files;
    for (const auto& entry : fs::recursive_directory_iterator(root))
      if (entry.is_regular_file())
        files[fs::relative(entry.path(), root).generic_string()] = read(entry.path());
    // The keys are paths relative to the root with forward slashes, as in a zip, so two trees
    // under different folders compare equal when their contents do.
    return files;
  }

 private slots:
  // QtTest calls this before each test function, and again for each row of a _data function, so no
  // test sees the files, answers or settings of another.
  void init() {
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
    platform_ = std::make_unique<test::TFakePlatform>();
    // The window keeps using this platform for its dialogs, clock and event pumping, so it must
    // exist first and outlive the window.
    form_ = std::make_unique<TForm1>(*platform_);
    form_->Job().AssetFolder = ARDENTILE_BINARY_DIR;
    // The dialogs are created as children of the window: Qt deletes them with it, and WhenShown
    // can find them through form_->findChild. Each lives as long as the window, so it is reused
    // from one opening to the next within a test.
    form_->UseDialogs(new TForm2(form_.get()), new TFrmRawInfo(form_.get()));
    form_->show();
    // Until the window is on screen its children do not count as visible, and mouse events and
    // positions are not dependable.
    QVERIFY(QTest::qWaitForWindowExposed(form_.get()));
  }

  void cleanup() {
    // A test that failed mid-job leaves Stop enabled; the window must still go.
    form_.reset();
    // After the window, which was built on a reference to it. The temporary folder follows, and
    // its destructor deletes the files in it.
    platform_.reset();
    dir_.reset();
  }

  void startsIdleWithTheDefaults() {
    QCOMPARE(form_->windowTitle(), QString("Ardentile 2.0.0"));
    QCOMPARE(form_->size(), QSize(550, 281));
    // Equal minimum and maximum sizes are what keep the user from resizing the window.
    QCOMPARE(form_->minimumSize(), form_->maximumSize());
    QVERIFY(!(form_->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(Enabled("SpeedButton1"));
    QVERIFY(Enabled("SpeedButton2"));
    QVERIFY(Enabled("btnAbout"));
    QVERIFY(!Enabled("btnTile"));
    QVERIFY(!Enabled("BtnView"));
    QVERIFY(!Enabled("btnStop"));
    QCOMPARE(Child<TNumericEdit>("edtTX")->EditText(), QString("256"));
    QCOMPARE(Child<TNumericEdit>("edtQuality")->EditText(), QString("100"));
    // Not accepted yet, although the box shows 256: the flag turns true once a fitting size is
    // entered, or when Split or a click on a viewer puts 256 in.
    QVERIFY(!form_->Job().TileSizeAccepted);
    auto* filters = Child<QComboBox>("cbScaling");
    QCOMPARE(filters->currentIndex(), 0);
    QStringList entries;
    for (int i = 0; i < filters->count(); ++i) entries << filters->itemText(i);
    QCOMPARE(entries,
             QStringList({"Nearest (fastest)", "Bilinear", "Bicubic", "Lanczos (slowest)"}));
    QVERIFY(Child<QRadioButton>("rbPanoJs")->isChecked());
    // The progress bars of the levels are there from the start but stay hidden until a job uses
    // them.
    for (int k = 0; k < kLevelBarCount; ++k)
      QVERIFY(!Child<QProgressBar>(QStringLiteral("PBZL%1").arg(k).toLatin1())->isVisible());
    QVERIFY(Status().isEmpty());
    QVERIFY(!Child<QStatusBar>("Stat1")->isSizeGripEnabled());
  }

  void placesEveryControl_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QRect>("place");  // left, top in the client area; width and height
    QTest::newRow("cxLabel1") << "cxLabel1" << QRect(8, 24, 318, 21);
    QTest::newRow("SpeedButton1") << "SpeedButton1" << QRect(330, 24, 23, 22);
    QTest::newRow("cxLabel2") << "cxLabel2" << QRect(8, 72, 318, 21);
    QTest::newRow("SpeedButton2") << "SpeedButton2" << QRect(330, 72, 23, 22);
    QTest::newRow("btnTile") << "btnTile" << QRect(368, 24, 75, 25);
    QTest::newRow("BtnView") << "BtnView" << QRect(456, 24, 75, 25);
    QTest::newRow("btnStop") << "btnStop" << QRect(368, 72, 75, 25);
    QTest::newRow("btnAbout") << "btnAbout" << QRect(456, 72, 75, 25);
    // Panel contents sit at their offsets from the panel's corner.
    QTest::newRow("edtTX") << "edtTX" << QRect(148 + 60, 112 + 6, 50, 21);
    QTest::newRow("edtQuality") << "edtQuality" << QRect(148 + 154, 112 + 6, 45, 21);
    QTest::newRow("cbScaling") << "cbScaling" << QRect(148 + 78, 112 + 38, 121, 21);
    QTest::newRow("Label3") << "Label3" << QRect(8 + 52, 112 + 8, 78, 15);
    QTest::newRow("Label6") << "Label6" << QRect(8 + 52, 112 + 74, 78, 15);
    QTest::newRow("rbPanoJs") << "rbPanoJs" << QRect(8 + 4, 204 + 8, 70, 17);
    QTest::newRow("rbOpenZoom") << "rbOpenZoom" << QRect(8 + 75, 204 + 8, 128, 17);
    QTest::newRow("rbDeepZoom") << "rbDeepZoom" << QRect(8 + 204, 204 + 8, 88, 17);
    QTest::newRow("rbNone") << "rbNone" << QRect(8 + 293, 204 + 8, 50, 17);
    // Pyramid: bar k at 9 + 5k, 108 - 10k, 160 - 10k wide.
    QTest::newRow("PBZL0") << "PBZL0" << QRect(356 + 9, 112 + 108, 160, 10);
    // For k = 5: 9 + 25 = 34, 108 - 50 = 58 and 160 - 50 = 110, counted from the panel's corner at
    // (356, 112).
    QTest::newRow("PBZL5") << "PBZL5" << QRect(356 + 34, 112 + 58, 110, 10);
    QTest::newRow("PBZL10") << "PBZL10" << QRect(356 + 59, 112 + 8, 60, 10);
    // Ends flush with the window: 262 + 19 = 281, its full height.
    QTest::newRow("Stat1") << "Stat1" << QRect(0, 262, 550, 19);
  }

  void placesEveryControl() {
    QFETCH(QString, name);
    QFETCH(QRect, place);
    const QWidget* widget = Child<QWidget>(name.toLatin1());
    // geometry() would be relative to the enclosing panel; mapTo turns the position into window
    // coordinates, which is what the rows give.
    QCOMPARE(QRect(widget->mapTo(form_.get(), QPoint(0, 0)), widget->size()), place);
  }

  void offersEveryImageThenTheFourFileFilters() {
    ChooseInput("");  // cancelled: nothing changes
    // A reference into the fake platform, valid for the rest of this test because no further file
    // dialog is opened here.
    const auto& filters = platform_->LastFilters;
    QCOMPARE(filters.size(), std::size_t{6});
    // First, and so chosen: every extension of the readers.
    QVERIFY(filters[0].Description.starts_with("All images (*.tif;*.tiff;"));
    QCOMPARE(filters[0].Description, "All images (" + filters[0].Patterns + ")");
    // The list and the pattern are both wrapped in semicolons so that only a whole entry matches,
    // the first and last included. Without them a search for "*.tif" would also succeed inside
    // "*.tiff".
    for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.kro", "*.raw"})
      QVERIFY2((";" + filters[0].Patterns + ";").find(std::string(";") + pattern + ";") !=
                   std::string::npos,
               pattern);
    QCOMPARE(filters[1].Description,
             std::string("All supported file types (*.raw;*.kro;*.tif;*.tiff)"));
    QCOMPARE(filters[1].Patterns, std::string("*.raw;*.kro;*.tif;*.tiff"));
    QCOMPARE(filters[2].Description, std::string("Raw (*.raw)"));
    QCOMPARE(filters[3].Description, std::string("Kolor Raw (*.kro)"));
    QCOMPARE(filters[4].Description, std::string("Tiff (*.tif,*.tiff)"));
    QCOMPARE(filters[4].Patterns, std::string("*.tif;*.tiff"));
    QCOMPARE(filters[5].Patterns, std::string("*"));
    QVERIFY(!Enabled("btnTile"));
    QVERIFY(Status().isEmpty());

    // Qt's own dialog shows each description unchanged and filters by its patterns.
    QFileDialog dialog(nullptr);
    // The native dialog has no Qt widgets to look into, and the combo box read below belongs to
    // Qt's own dialog.
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    // With this option Qt drops the last bracketed group of an entry from the text it shows.
    // QtFilterEntry adds the patterns as a second group, "Tiff (*.tif,*.tiff) (*.tif *.tiff)", so
    // the group removed is the added one and the description stays whole.
    dialog.setOption(QFileDialog::HideNameFilterDetails);
    QStringList entries;
    for (const TFileFilter& filter : filters) entries << QtFilterEntry(filter);
    dialog.setNameFilters(entries);
    auto* combo = dialog.findChild<QComboBox*>("fileTypeCombo");
    QVERIFY(combo != nullptr);
    QCOMPARE(combo->itemText(4), QString("Tiff (*.tif,*.tiff)"));
    QCOMPARE(combo->itemText(1), QString("All supported file types (*.raw;*.kro;*.tif;*.tiff)"));
    QCOMPARE(combo->itemText(0).toStdString(), filters[0].Description);
    QCOMPARE(entries[4], QString("Tiff (*.tif,*.tiff) (*.tif *.tiff)"));
  }

  void showsTheChosenImage() {
    QVERIFY(test::WriteKroImage(Path("photo.kro"), 200, 150));
    ChooseInput(Path("photo.kro"));
    QCOMPARE(Status(), QString("Image is valid"));
    // The file's size in bytes with dots between thousands: a 20-byte header and 200 x 150 pixels
    // of 4 bytes, 20 + 120000 = 120020.
    QCOMPARE(Text("Label3"), QString("120.020"));
    QCOMPARE(Text("Label4"), QString("200"));
    QCOMPARE(Text("Label5"), QString("150"));
    QCOMPARE(Text("Label6"), QString("8"));
    QCOMPARE(Text("cxLabel1"), QString("photo.kro"));
    QCOMPARE(Child<QLabel>("cxLabel1")->toolTip().toStdString(), Path("photo.kro"));
    // Choosing an image also proposes its own folder for the output.
    QCOMPARE(Text("cxLabel2").toStdString(), Folder());
    QVERIFY(Enabled("btnTile"));
    QVERIFY(Enabled("SpeedButton1"));
    QVERIFY(!Enabled("BtnView"));
    QVERIFY(platform_->Messages.empty());

    // A missing file changes nothing.
    ChooseInput(Path("gone.kro"));
    QCOMPARE(Text("cxLabel1"), QString("photo.kro"));
  }

  void appliesTheAcceptanceLimits_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<uint>("width");
    QTest::addColumn<uint>("bits");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("valid");
    QTest::addColumn<bool>("pixels");  // whether the file is as long as its header claims
    // Exactly on the limit of one million a side; the next row is a single pixel wider and is
    // refused.
    QTest::newRow("largest") << "big.kro" << 1000000u << 8u << "" << true << true;
    QTest::newRow("too wide") << "wide.kro" << 1000001u << 8u
                              << "Image dimensions exceed internal limits" << false << true;
    // 16-bit images are read as the command line reads them, narrowed to 8 bits.
    QTest::newRow("16 bits") << "deep.kro" << 100u << 16u << "" << true << true;
    QTest::newRow("header alone")
        << "claims.kro" << 100u << 8u
        << "The file is shorter than its header claims (100 x 1.000.000 pixels in 20 bytes)"
        << false << false;
    // The content decides, whatever the name says.
    QTest::newRow("other extension") << "photo.tiff.bak" << 100u << 8u << "" << true << true;
    QTest::newRow("no extension") << "photo" << 100u << 8u << "" << true << true;
  }

  void appliesTheAcceptanceLimits() {
    QFETCH(QString, name);
    QFETCH(uint, width);
    QFETCH(uint, bits);
    QFETCH(QString, message);
    QFETCH(bool, valid);
    QFETCH(bool, pixels);
    // The header, then zeros that take no room on disk for the pixels it claims: the check
    // reads no pixels, but a file shorter than its header is refused.
    QVERIFY(test::WriteKro(Path(name.toLatin1()), width, 1000000, bits, 0));
    // Extends the file to the length the header calls for, computed in 64 bits. The largest row
    // needs 20 + 1000000 x 1000000 x 4 = 4000000000020 bytes, so the temporary folder's file
    // system must allow sparse files of that size. A 16-bit pixel takes 8 bytes instead of 4.
    if (pixels)
      std::filesystem::resize_file(Path(name.toLatin1()),
                                   20 + uint64_t{width} * 1000000 * (bits == 8 ? 4 : 8));
    ChooseInput(Path(name.toLatin1()));
    std::vector<std::string> expected;
    if (!message.isEmpty()) expected.push_back(message.toStdString());
    // Compares the whole list, so a valid file must cause no message and a refused one exactly
    // one.
    QCOMPARE(platform_->Messages, expected);
    QCOMPARE(Text("Label4").isEmpty(), !valid);
    QCOMPARE(Text("cxLabel1").isEmpty(), !valid);
    if (valid) QCOMPARE(Text("Label5"), QString("1.000.000"));
    // Shows the depth stored in the file, 16 for a 16-bit image, even though its pixels are
    // narrowed to 8 bits when read.
    QCOMPARE(Text("Label6"), valid ? QString::number(bits) : QString());
    QVERIFY(Enabled("btnTile"));  // also after a refused file
    QVERIFY(Enabled("SpeedButton1"));
  }

  void readsTiffWhateverTheCaseOfItsExtension() {
    QVERIFY(test::WriteTiff(Path("scan.Tif"), 30, 20));
    ChooseInput(Path("scan.Tif"));
    QCOMPARE(Status(), QString("Image is valid"));
    QCOMPARE(Text("Label4"), QString("30"));
    // The kind comes from the file's content, so mixed case in the extension makes no difference.
    QCOMPARE(form_->Vorel().Kind, fkTiff);
  }

  void showsEveryKindOfInput_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("bits");
    QTest::newRow("PNG") << "photo.png"
                         << "8";
    QTest::newRow("JPEG") << "photo.jpg"
                          << "8";
    QTest::newRow("16-bit TIFF") << "deep.tif"
                                 << "16";
    QTest::newRow("JPEG 2000") << "photo.jp2"
                               << "8";
    QTest::newRow("JPEG named as PNG") << "misnamed.png"
                                       << "8";
  }

  void showsEveryKindOfInput() {
    QFETCH(QString, name);
    QFETCH(QString, bits);
    const std::string path = Path(name.toLatin1());
    // JPEG bytes under a PNG name. The file must open without a message, which shows that the
    // reader is picked by content.
    if (name == "misnamed.png")
      QVERIFY(test::WriteEncodedImage(path, "jpeg", 70, 50));
    else
      QVERIFY(WriteInput(path, 70, 50));
    ChooseInput(path);
    QVERIFY(platform_->Messages.empty());
    QCOMPARE(Status(), QString("Image is valid"));
    QCOMPARE(Text("Label3"), QString::fromStdString(FormatGrouped(
                                 static_cast<int64_t>(std::filesystem::file_size(path)))));
    QCOMPARE(Text("Label4"), QString("70"));
    QCOMPARE(Text("Label5"), QString("50"));
    QCOMPARE(Text("Label6"), bits);
    QCOMPARE(Text("cxLabel1"), name);
  }

  void refusalsSayWhyInTheReadersWords_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("message");
    QTest::newRow("not an image") << "notes.dat" << QByteArray("just some text\n")
                                  << "Not an image this program reads: it reads ";
    // Content no reader recognises gets the reason of the reader its extension names.
    QTest::newRow("not a TIFF") << "notes.tif" << QByteArray("just some text\n")
                                << "Cannot read this TIFF: ";
    // The text is 19 bytes long, one short of the 20-byte KRO header.
    QTest::newRow("KRO cut short")
        << "cut.kro" << QByteArray("nineteen bytes, cut") << "KRO Header error";
    // The length is passed because the data holds zero bytes; without it QByteArray would stop at
    // the first one. The ten bytes are the 8-byte PNG signature and two more, too few for a first
    // chunk.
    QTest::newRow("PNG cut short")
        << "cut.png" << QByteArray("\x89PNG\r\n\x1a\n\0\0", 10) << "Cannot read this PNG";
  }

  void refusalsSayWhyInTheReadersWords() {
    QFETCH(QString, name);
    QFETCH(QByteArray, bytes);
    QFETCH(QString, message);
    QVERIFY(test::WriteKroImage(Path("good.kro"), 64, 64));
    // A good image goes first, so that the checks below can tell what a refusal clears from what
    // it keeps: the labels become empty, while the tooltip still gives the path of the good file.
    ChooseInput(Path("good.kro"));
    const std::string path = Path(name.toLatin1());
    // The stream is a temporary that closes at the end of this statement, so the bytes are on disk
    // before the window opens the file.
    std::ofstream(path, std::ios::binary).write(bytes.constData(), bytes.size());
    ChooseInput(path);
    QCOMPARE(platform_->Messages.size(), std::size_t{1});
    // Compares the beginning alone, as the reason that follows can come from the decoding library.
    QVERIFY2(platform_->Messages[0].starts_with(message.toStdString()),
             platform_->Messages[0].c_str());
    QVERIFY(Text("cxLabel1").isEmpty());
    QVERIFY(Text("Label6").isEmpty());
    QCOMPARE(Child<QLabel>("cxLabel1")->toolTip().toStdString(), Path("good.kro"));
  }

  void droppingAFileChoosesIt() {
    QVERIFY(test::WriteEncodedImage(Path("dropped.png"), "png", 40, 30));
    // Plays a drop in two steps, as Qt delivers it: the drop event is sent only if the window
    // accepted the drag on entry. Returns whether it was accepted.
    const auto drop = [this](const QList<QUrl>& urls) {
      QMimeData data;
      data.setUrls(urls);
      QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form_.get(), &enter);
      if (!enter.isAccepted()) return false;
      QDropEvent dropped(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
      QApplication::sendEvent(form_.get(), &dropped);
      return true;
    };
    const QUrl file = QUrl::fromLocalFile(QString::fromStdString(Path("dropped.png")));
    QVERIFY(!drop({file, file}));                             // one file at a time
    QVERIFY(!drop({QUrl("https://example.org/photo.png")}));  // a local one
    QVERIFY(Text("cxLabel1").isEmpty());
    QVERIFY(drop({file}));
    QCOMPARE(Text("cxLabel1"), QString("dropped.png"));
    QCOMPARE(Text("Label4"), QString("40"));
    QVERIFY(Enabled("btnTile"));

    // Not while a job runs: the input button is off then.
    bool refused = false;
    platform_->OnPump = [&](int pump) {
      // Tries the drop at the job's first pump. The flag starts as false, so a job that does not
      // pump fails the test as well.
      if (pump == 1) refused = !drop({file});
    };
    Click("btnTile");
    QVERIFY(refused);
  }

  void choosingALayoutOfPixelsShowsItsOptions() {
    auto* box = Child<TNumericEdit>("edtTX");
    auto* tiles = Child<QWidget>("pnlTiles");
    QVERIFY(!tiles->isVisible());
    // Every other layout of the list sits on a second row inside the Viewer panel, its whole
    // name shown.
    auto* viewer = Child<QWidget>("pnlViewer");
    for (const ardentile::TLayout* layout : ardentile::Layouts()) {
      // Layouts with a Choice() have one of the window's own radio buttons; the loop checks the
      // buttons made for the others.
      if (layout->Choice()) continue;
      const QString title = QString::fromStdString(std::string(layout->Name())).toUpper();
      auto* button = Child<QRadioButton>(qPrintable("rb" + title));
      QCOMPARE(button->text(), title);
      // The second row sits 20 pixels below the first.
      QCOMPARE(button->y(), Child<QWidget>("rbPanoJs")->y() + 20);
      QVERIFY(viewer->rect().contains(QRect(button->mapTo(viewer, QPoint(0, 0)), button->size())));
      // The size hint is the room the button needs for its whole caption, so a narrower button
      // would cut the name.
      QVERIFY2(button->sizeHint().width() <= button->width(), qPrintable(title + " is cut off"));
    }

    ChooseLayout("DZI");
    QCOMPARE(box->EditText(), QString("254"));
    QCOMPARE(box->minimum(), 16);
    QCOMPARE(box->maximum(), 4096);
    QCOMPARE(Child<TNumericEdit>("edtQuality")->minimum(), 1);
    QVERIFY(tiles->isVisible());
    QVERIFY(form_->height() > 281);
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, hence
    // the - 1. The status bar has moved down with the taller window.
    QCOMPARE(Child<QStatusBar>("Stat1")->geometry().bottom(), form_->height() - 1);
    QVERIFY(Child<QWidget>("dzi-overlap")->isVisible());
    QCOMPARE(Child<TNumericEdit>("dzi-overlap")->value(), 1);
    QVERIFY(!Child<QWidget>("iiif-iiif-id")->isVisible());
    QVERIFY(Enabled("chkChroma"));
    auto* format = Child<QComboBox>("cbFormat");
    QStringList formats, registered;
    for (int i = 0; i < format->count(); ++i) formats << format->itemText(i);
    for (const TTileFormat* tileFormat : TileFormats())
      registered << QString::fromUtf8(tileFormat->Title().data(), tileFormat->Title().size());
    // The list offers the registered formats, in the order of the registry.
    QCOMPARE(formats, registered);
    format->setCurrentIndex(format->findData("png"));
    QVERIFY(!Enabled("chkChroma"));  // for the formats that take a chroma choice alone
    // The label filters come after the four, which keep their places.
    auto* filters = Child<QComboBox>("cbScaling");
    QStringList filterNames;
    for (int i = 0; i < filters->count(); ++i) filterNames << filters->itemText(i);
    QCOMPARE(filterNames, QStringList({"Nearest (fastest)", "Bilinear", "Bicubic",
                                       "Lanczos (slowest)", "Mode (labels)", "Median (labels)"}));
    // Selects "Mode (labels)", a row that the window's own viewers do not offer. Going back to one
    // of them at the end must shorten the list to four and return the selection to the first row.
    filters->setCurrentIndex(4);
    // A .szi is a zip that holds no page; a page's texts go with the page.
    QVERIFY(Child<QWidget>("pnlPage")->isVisible());
    QVERIFY(!Enabled("chkSzi"));
    Child<QCheckBox>("chkZip")->setChecked(true);
    QVERIFY(Enabled("chkSzi"));
    Child<QCheckBox>("chkSzi")->setChecked(true);
    QVERIFY(!Enabled("chkPage"));
    QVERIFY(!Enabled("edtTitle"));
    // Turning zip off is enough to bring the page's texts back, because the .szi choice counts
    // only together with zip.
    Child<QCheckBox>("chkZip")->setChecked(false);
    QVERIFY(Enabled("edtTitle"));
    Child<QCheckBox>("chkPage")->setChecked(false);
    QVERIFY(!Enabled("edtAttribution"));
    QVERIFY(!Enabled("edtThreshold"));
    Child<QCheckBox>("chkSkipBlanks")->setChecked(true);
    QVERIFY(Enabled("edtThreshold"));

    ChooseLayout("IIIF");
    // A change of layout replaces the tile size with the new layout's usual one: 254 for DZI, 512
    // here and 256 for XYZ.
    QCOMPARE(box->EditText(), QString("512"));
    QVERIFY(Child<QWidget>("iiif-iiif-id")->isVisible());
    QVERIFY(Child<QWidget>("iiif-iiif-version")->isVisible());
    QVERIFY(!Child<QWidget>("dzi-overlap")->isVisible());

    ChooseLayout("XYZ");
    QCOMPARE(box->EditText(), QString("256"));
    QVERIFY(!box->isEnabled());  // always 256

    // Back to one of the window's own: its face exactly, bounds and all.
    box->setEnabled(true);
    Click("rbNone");
    QVERIFY(box->isEnabled());
    // The pixel layouts widened the bounds to 16 to 4096 and the least quality to 1; the window's
    // own viewers need 64 to 2048 and 5 again.
    QCOMPARE(box->minimum(), 64);
    QCOMPARE(box->maximum(), 2048);
    QCOMPARE(Child<TNumericEdit>("edtQuality")->minimum(), 5);
    QVERIFY(!tiles->isVisible());
    QVERIFY(!Child<QWidget>("pnlPage")->isVisible());
    QCOMPARE(form_->size(), QSize(550, 281));
    QCOMPARE(Child<QStatusBar>("Stat1")->geometry(), QRect(0, 262, 550, 19));
    QCOMPARE(filters->count(), 4);
    QCOMPARE(filters->currentIndex(), 0);
  }

  // Each option a layout declares for itself gets a control made from the declaration, shown
  // with that layout alone; every control shown lies inside its panel, clear of the others.
  void eachOptionALayoutDeclaresHasItsControl() {
    // Gives the object name of an option's control, the layout's name and the option's name joined
    // by a dash, as in "dzi-overlap". The layout in front keeps options of the same name apart.
    const auto own = [](const TLayout& layout, const TLayoutOwnOption& option) {
      return QString::fromStdString(std::string(layout.Name()) + "-" + option.Name);
    };
    for (const TPixelLayout* layout : PixelLayouts()) {
      ChooseLayout(QString::fromStdString(std::string(layout->Name())));
      for (const TLayoutOwnOption& option : layout->OwnOptions()) {
        auto* control = Child<QWidget>(qPrintable(own(*layout, option)));
        QVERIFY(control->isVisible());
        QVERIFY(!control->toolTip().isEmpty());
        const QString usual = QString::fromStdString(option.Default);
        // The declared kind decides the class of the control: tick box, list, numeric box or line.
        // A new kind needs a case here.
        switch (option.Kind) {
          case TOwnOptionKind::Flag:
            QVERIFY(!qobject_cast<QCheckBox*>(control)->isChecked());
            break;
          case TOwnOptionKind::Word: {
            auto* list = qobject_cast<QComboBox*>(control);
            QStringList values, items;
            for (const std::string& value : option.Values) values << QString::fromStdString(value);
            // Compares the data behind the rows, which are the values the command line takes, and
            // not the texts shown.
            for (int i = 0; i < list->count(); ++i) items << list->itemData(i).toString();
            QCOMPARE(items, values);
            QCOMPARE(list->currentData().toString(), usual);
            break;
          }
          case TOwnOptionKind::Number: {
            auto* box = qobject_cast<TNumericEdit*>(control);
            QCOMPARE(box->EditText(), usual);
            QCOMPARE(box->minimum(), static_cast<int>(option.Least));
            QCOMPARE(box->maximum(), static_cast<int>(option.Most));
            break;
          }
          case TOwnOptionKind::Text:
            QCOMPARE(qobject_cast<QLineEdit*>(control)->text(), usual);
            break;
        }
      }
      // The controls of the other layouts still exist; they must be hidden while this layout is
      // chosen.
      for (const TPixelLayout* other : PixelLayouts())
        for (const TLayoutOwnOption& option : other->OwnOptions())
          if (other != layout)
            QVERIFY(!Child<QWidget>(qPrintable(own(*other, option)))->isVisible());
      for (const char* name : {"pnlTiles", "pnlPage"}) {
        auto* panel = Child<QWidget>(name);
        std::vector<QRect> places;
        // Direct children only: a numeric box holds a line edit of its own, which would otherwise
        // count as overlapping its parent.
        for (QWidget* child : panel->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
          if (!child->isVisibleTo(panel)) continue;
          const QRect place = child->geometry();
          QVERIFY2(panel->rect().contains(place), qPrintable(child->objectName()));
          // Compares the control with those already placed, so by the end of the loop each pair
          // has been checked once.
          for (const QRect& other : places) QVERIFY2(!other.intersects(place), name);
          places.push_back(place);
        }
      }
      // bottom() is the last row the panel covers, so strictly less means that the two share no
      // row.
      QVERIFY(Child<QWidget>("pnlPage")->geometry().bottom() <
              Child<QStatusBar>("Stat1")->geometry().top());
    }
  }

  // A text its option's check refuses stops Split before the job, with the check's words.
  void aBadTextIsRefusedBeforeTheJob_data() {
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("message");
    QTest::newRow("IIIF id") << "IIIF"
                             << "iiif-iiif-id"
                             << "example.org/iiif"
                             << "IIIF id: expected an absolute http://";
    QTest::newRow("zoom range") << "XYZ"
                                << "xyz-zoom"
                                << "3-1"
                                << "Zoom: ";
  }

  void aBadTextIsRefusedBeforeTheJob() {
    QFETCH(QString, layout);
    QFETCH(QString, control);
    QFETCH(QString, text);
    QFETCH(QString, message);
    QVERIFY(test::WriteEncodedImage(Path("photo.png"), "png", 40, 30));
    ChooseInput(Path("photo.png"));
    // Replaces whatever was queued. The folder "out" does not exist yet, and the check below that
    // it still does not shows that the refusal comes before anything is written.
    platform_->Folders = {Path("out")};
    Click("SpeedButton2");
    ChooseLayout(layout);
    Child<QLineEdit>(qPrintable(control))->setText(text);
    Click("btnTile");
    QCOMPARE(platform_->Messages.size(), std::size_t{1});
    QVERIFY2(platform_->Messages[0].starts_with(message.toStdString()),
             platform_->Messages[0].c_str());
    QVERIFY(!std::filesystem::exists(Path("out")));
    QVERIFY(Enabled("btnTile"));
    QVERIFY(!Enabled("btnStop"));
  }

  // The window and the command line, given the same image and settings, write the same
  // bytes: every kind of input into every layout built from pixels, with every option.
  void tilesAsTheCommandLineDoes_data() {
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("layout");
    QTest::addColumn<QString>("format");
    QTest::addColumn<bool>("zip");
    // Settings beyond the defaults, as the command line spells them.
    QTest::addColumn<QStringList>("options");
    // Each row becomes one run of the test with its own window and folder. Options are written
    // once, in the command line's spelling, and serve both sides: SetWindowOptions translates them
    // into controls and the program gets them as arguments.
    const auto row = [](const char* name, const char* input, const char* layout, const char* format,
                        bool zip, const QStringList& options = {}) {
      QTest::newRow(name) << input << layout << format << zip << options;
    };
    row("PNG dzi WebP", "photo.png", "dzi", "webp", false);
    row("PNG iiif PNG zip", "photo.png", "iiif", "png", true);
    row("PNG xyz WebP", "photo.png", "xyz", "webp", false, {"--quality=60", "--filter=lanczos"});
    row("JPEG dzi PNG zip", "photo.jpg", "dzi", "png", true, {"--tile-size=100", "--overlap=0"});
    row("JPEG iiif 2 WebP", "photo.jpg", "iiif", "webp", false,
        {"--iiif-version=2", "--iiif-id=https://example.org/iiif/photo"});
    row("JPEG xyz PNG", "photo.jpg", "xyz", "png", false);
    row("16-bit TIFF dzi JPEG 4:4:4", "deep.tif", "dzi", "jpeg", false,
        {"--chroma=444", "--overlap=3", "--filter=bicubic"});
    row("16-bit TIFF iiif WebP zip", "deep.tif", "iiif", "webp", true, {"--tile-size=128"});
    row("16-bit TIFF xyz PNG zip", "deep.tif", "xyz", "png", true, {"--filter=bilinear"});
    row("JPEG 2000 dzi WebP zip", "photo.jp2", "dzi", "webp", true);
    row("JPEG 2000 iiif PNG", "photo.jp2", "iiif", "png", false, {"--filter=lanczos"});
    row("JPEG 2000 xyz WebP", "photo.jp2", "xyz", "webp", false);
    row("WebP dzi PNG", "photo.webp", "dzi", "png", false);
    // The options every layout built from pixels takes, and those one declares for itself.
    row("PNG dzi to one tile, titled", "photo.png", "dzi", "jpeg", false,
        {"--depth=onetile", "--title=Harbour <at> dusk & \"more\"",
         "--attribution=\u00a9 The Ardentile project"});
    row("JPEG dzi szi, one level", "photo.jpg", "dzi", "jpeg", true,
        {"--container=szi", "--depth=one"});
    row("PNG google centred AVIF", "photo.png", "google", "avif", false, {"--centre"});
    row("16-bit TIFF google one level, mode", "deep.tif", "google", "png", true,
        {"--depth=one", "--filter=mode"});
    row("JPEG xyz zooms 0 to 1", "photo.jpg", "xyz", "jpeg", false, {"--zoom=0-1"});
    row("PNG google from zoom 1, centred", "photo.png", "google", "png", false,
        {"--zoom=1-", "--centre"});
    row("PNG dzi blanks skipped, properties", "photo.png", "dzi", "jpeg", false,
        {"--tile-size=32", "--overlap=0", "--skip-blanks=230", "--properties"});
    row("JPEG iiif blanks skipped", "photo.jpg", "iiif", "webp", false,
        {"--tile-size=64", "--skip-blanks=230"});
    // Without a page the title has nowhere to go: the window has it typed in but disabled, and the
    // command line is not given it.
    row("JPEG 2000 xyz without a page, median", "photo.jp2", "xyz", "png", false,
        {"--viewer=none", "--filter=median", "--title=Not shown"});
  }

  void tilesAsTheCommandLineDoes() {
    QFETCH(QString, input);
    QFETCH(QString, layout);
    QFETCH(QString, format);
    QFETCH(bool, zip);
    QFETCH(QStringList, options);
    const std::string path = Path(input.toLatin1());
    QVERIFY(WriteInput(path, 300, 190));

    // Folders of one name, as a .szi names its image after itself.
    QVERIFY(std::filesystem::create_directories(Path("window")));
    // The image comes before the folder, because choosing an image fills in its own folder as the
    // output.
    ChooseInput(path);
    platform_->Folders = {Path("window/out")};
    Click("SpeedButton2");
    // The layout comes before the other settings: it resets the tile size and supplies the lists
    // and controls that SetWindowOptions works on.
    ChooseLayout(layout);
    SetWindowOptions(layout, format, zip, options);
    Click("btnTile");
    QCOMPARE(platform_->Messages, std::vector<std::string>());
    QVERIFY2(Status().startsWith("Tiling completed. "), qPrintable(Status()));
    const bool page = !options.contains("--viewer=none");
    // View needs a page in a plain folder, so it stays off for a zip and for a job without a page.
    QCOMPARE(Enabled("BtnView"), !zip && page);

    QStringList arguments{QString::fromStdString(path),
                          "-o",
                          QString::fromStdString(Path("cli/out")),
                          "--layout",
                          layout,
                          "--format",
                          format};
    // Looks for the option's name alone, so "--quality=60" counts as given whatever its value.
    const auto given = [&options](const QString& name) {
      return std::any_of(options.begin(), options.end(),
                         [&name](const QString& option) { return OptionOf(option).first == name; });
    };
    // The window's quality and filter unless the row sets them.
    if (!given("--quality")) arguments << "--quality=100";
    // Passed explicitly so that the comparison does not hang on the command line's own defaults
    // matching the window's, which are quality 100 and the first filter.
    if (!given("--filter")) arguments << "--filter=nearest";
    const bool szi = options.contains("--container=szi");
    // A .szi row already carries "--container=szi" among its options; adding zip would name the
    // container twice.
    if (zip && !szi) arguments << "--container=zip";
    // A page's texts are the page's: without one, the window does not pass them on.
    for (const QString& option : options)
      if (page || !option.startsWith("--title")) arguments << option;
    QProcess cli;
    cli.start(QStringLiteral(ARDENTILE_CLI), arguments);
    // Waits up to a minute; a program that is still running by then fails the row.
    QVERIFY(cli.waitForFinished(60000));
    QVERIFY2(cli.exitCode() == 0, cli.readAllStandardError().constData());

    // A packed job writes one file named after the output folder with this ending, and FilesOf
    // reads its entries in place of a folder's files.
    const std::string suffix = szi ? ".szi" : zip ? ".zip" : "";
    const auto window = FilesOf(Path("window/out") + suffix);
    // Guards the comparison below: two outputs that could not be read would both be empty, and so
    // equal.
    QVERIFY(window.size() > 2);
    QVERIFY(window == FilesOf(Path("cli/out") + suffix));
  }

  // Stopped part way, Split offers to go on; continued, the folder ends as one whole run
  // leaves it. Started over instead, it ends the same.
  void aStoppedJobContinuesFromTheWindow() {
    QVERIFY(test::WriteEncodedImage(Path("photo.png"), "png", 301, 203));
    ChooseInput(Path("photo.png"));
    ChooseLayout("DZI");
    Child<TNumericEdit>("edtTX")->SetEditText("32");
    // One thread: the state is on disk by the pump that follows its tile row, not once
    // workers have caught up.
    form_->Job().Threads = 1;
    // Stop is clicked at the job's tenth pump.
    const auto StopAtPump = [this](int stop) {
      // The fake counts pumps over the whole test and does not start again for each job, so the
      // callback counts from the number reached when it was set.
      const int start = platform_->Pumps;
      platform_->OnPump = [this, start, stop](int pump) {
        if (pump - start == stop) Click("btnStop");
      };
    };
    // Relative folder names are not used: Path() in the temporary folder gives the full path,
    // which answers the folder dialog before Split is clicked.
    const auto splitInto = [this](const char* folder) {
      platform_->Folders = {Path(folder)};
      Click("SpeedButton2");
      Click("btnTile");
    };
    splitInto("whole");
    // The count follows from halving with rounding up. 301 x 203 in tiles of 32 is 10 x 7 = 70;
    // 151 x 102 gives 5 x 4 = 20; 76 x 51 gives 3 x 2 = 6; 38 x 26 gives 2; and the six levels
    // from 19 x 13 down to 1 x 1 give one each: 70 + 20 + 6 + 2 + 6 = 104.
    QVERIFY2(Status().startsWith("Tiling completed. 104 tiles created"), qPrintable(Status()));
    const auto whole = FilesOf(Path("whole"));

    // The job pumps about once every few tile rows; by the tenth it has saved its state.
    StopAtPump(10);
    splitInto("stopped");
    QVERIFY(Status().startsWith("Tiling aborted"));
    platform_->OnPump = {};
    // The folder was empty when this job began, so there was nothing to offer.
    QVERIFY(platform_->Questions.empty());

    // Answers are button numbers: 0 continues, 1 starts over and 2 cancels.
    platform_->Answers = {2};  // Cancel: nothing runs
    splitInto("stopped");
    QCOMPARE(platform_->Questions.size(), std::size_t{1});
    QVERIFY2(platform_->Questions[0].starts_with("The output folder holds this job, stopped with "),
             platform_->Questions[0].c_str());
    QVERIFY(platform_->Questions[0].find(" of 104 tiles written (") != std::string::npos);
    // Still the text of the stopped run, as cancelling starts no job that would replace it.
    QVERIFY(Status().startsWith("Tiling aborted"));
    QVERIFY(!Enabled("BtnView"));

    platform_->Answers = {0};  // Continue
    splitInto("stopped");
    QCOMPARE(platform_->Questions.size(), std::size_t{2});
    QVERIFY2(Status().startsWith("Tiling completed. 104 tiles created"), qPrintable(Status()));
    // Byte for byte the same as the uninterrupted run, so neither the tiles from before the stop
    // nor those after it may differ.
    QVERIFY(FilesOf(Path("stopped")) == whole);
    for (int k = 0; k < kLevelBarCount; ++k) {
      const auto* bar = Child<QProgressBar>(QStringLiteral("PBZL%1").arg(k).toLatin1());
      // The bars have to count the tiles written before the stop too; otherwise a continued job
      // would end with some of them part full.
      QVERIFY(!bar->isVisible() || bar->value() == bar->maximum());
    }
    splitInto("stopped");  // complete: nothing to continue
    QCOMPARE(platform_->Questions.size(), std::size_t{2});

    // Other settings are another job: nothing is offered, and it starts over.
    StopAtPump(10);
    splitInto("again");
    platform_->OnPump = {};
    // The folder now holds a job stopped at quality 100. With 99 the settings no longer match it,
    // so no question may appear and the count stays at two.
    Child<TNumericEdit>("edtQuality")->SetEditText("99");
    splitInto("again");
    QCOMPARE(platform_->Questions.size(), std::size_t{2});
    Child<TNumericEdit>("edtQuality")->SetEditText("100");
    StopAtPump(10);
    // Quality is back at 100 while the folder holds the finished job at 99, so this run starts
    // without a question too and leaves a stopped job for the last step.
    splitInto("again");
    platform_->OnPump = {};
    platform_->Answers = {1};  // Start over
    splitInto("again");
    QCOMPARE(platform_->Questions.size(), std::size_t{3});
    QVERIFY(Status().startsWith("Tiling completed. 104 tiles created"));
    QVERIFY(FilesOf(Path("again")) == whole);
  }

  void askingToContinueShowsHowFarTheJobCame() {
    // The percentage is cut, not rounded: 1234 x 100 / 5678 is 21.7 and shows as 21.
    QCOMPARE(ContinueQuestion({1234, 5678}),
             std::string("The output folder holds this job, stopped with 1.234 of 5.678 tiles "
                         "written (21 %). Continue it, or start over?"));
    // A total of zero must not lead to a division by zero; it counts as 0 %.
    QVERIFY(ContinueQuestion({0, 0}).find("(0 %)") != std::string::npos);
  }

  void refusedInputKeepsTheOldPathAndSplitRefuses() {
    QVERIFY(test::WriteKroImage(Path("good.kro"), 64, 64));
    // A header alone: 64 x 64 pixels at 16 bits call for 20 + 64 x 64 x 8 = 32788 bytes and the
    // file has 20. It is refused for its length, not for its depth.
    QVERIFY(test::WriteKro(Path("bad.kro"), 64, 64, 16, 0));
    ChooseInput(Path("good.kro"));
    ChooseInput(Path("bad.kro"));
    QVERIFY(Text("cxLabel1").isEmpty());
    QVERIFY(Text("Label3").isEmpty());
    QCOMPARE(Child<QLabel>("cxLabel1")->toolTip().toStdString(), Path("good.kro"));
    QCOMPARE(Text("cxLabel2").toStdString(), Folder());
    // Drops the message that the refused file caused, so the comparison below sees only what Split
    // says.
    platform_->Messages.clear();
    Click("btnTile");
    QCOMPARE(platform_->Messages, std::vector<std::string>{"File not found or bad file!"});
    // The elapsed time is added to the status left by the good image. It is zero because the fake
    // clock stands still unless a test sets ClockStep.
    QCOMPARE(Status(), QString("Image is valid. Elapsed time : 00:00:00"));
    QVERIFY(!Enabled("btnStop"));
  }

  void splitsAndReportsTheElapsedTime() {
    platform_->Clock = 5000;
    // 3723000 ms is 3600 + 120 + 3 seconds. One more clock reading during the job would double the
    // difference, and the status would show 02:04:06.
    platform_->ClockStep = 3723000;  // one hour, two minutes, three seconds per reading
    SplitImage("small.kro", 200, 150);
    // The clock is read once before and once after the job: the time shown is one step.
    QCOMPARE(Status(), QString("Tiling completed. 1 tiles created. Elapsed time : 01:02:03"));
    QVERIFY(Enabled("BtnView"));
    QVERIFY(Enabled("btnTile"));
    QVERIFY(Enabled("SpeedButton1"));
    QVERIFY(!Enabled("btnStop"));
    QVERIFY(!platform_->Busy);
    QVERIFY(platform_->Pumps > 0);
    // With no folder chosen, the job writes to the image's own folder.
    QCOMPARE(form_->Job().OutputDir, Folder());
    auto* bar = Child<QProgressBar>("PBZL0");
    QVERIFY(bar->isVisible());
    QCOMPARE(bar->value(), bar->maximum());
    // Choosing a new input disables View again.
    ChooseInput(Path("small.kro"));
    QVERIFY(!Enabled("BtnView"));
  }

  void zoomifyAndDeepZoomTileAt256() {
    Child<TNumericEdit>("edtTX")->SetEditText("512");
    QVERIFY(form_->Job().TileSizeAccepted);
    Child<QRadioButton>("rbOpenZoom")->setChecked(true);  // no click: the box keeps 512
    SplitImage("zoomify.kro", 600, 300);
    // The box kept 512 because setChecked does not send the clicked signal. Split itself has to
    // put in the 256 that this viewer needs, both in the box and in the settings.
    QCOMPARE(Child<TNumericEdit>("edtTX")->EditText(), QString("256"));
    QCOMPARE(form_->Job().Settings.TileSize, 256u);
    QVERIFY(Status().startsWith("Tiling completed. "));
  }

  void splitTakes256ForATileSizeItDoesNotAccept() {
    Child<TNumericEdit>("edtTX")->SetEditText("300");
    // 300 lies within the box's bounds of 64 to 2048 and is still not accepted as a tile size.
    QVERIFY(!form_->Job().TileSizeAccepted);
    SplitImage("box.kro", 600, 300);
    QCOMPARE(Child<TNumericEdit>("edtTX")->EditText(), QString("256"));
    QVERIFY(form_->Job().TileSizeAccepted);
    QCOMPARE(form_->Job().Settings.TileSize, 256u);
    QVERIFY(Status().startsWith("Tiling completed. "));
  }

  void aFailedJobLeavesTheWindowReadyForTheNext() {
    QVERIFY(test::WriteKroImage(Path("cut.kro"), 300, 600));
    ChooseInput(Path("cut.kro"));
    // Cut short after it was chosen: the second tile row ends after line 400.
    std::filesystem::resize_file(Path("cut.kro"), 20 + 300 * 400 * 4);
    Click("btnTile");
    QCOMPARE(platform_->Messages, std::vector<std::string>{"Read file error"});
    QVERIFY(Status().contains(". Elapsed time : "));
    QVERIFY(!Status().startsWith("Tiling completed"));
    QVERIFY(Enabled("btnTile"));
    QVERIFY(Enabled("SpeedButton1"));
    QVERIFY(!Enabled("btnStop"));
    QVERIFY(!Enabled("BtnView"));
    QVERIFY(!platform_->Busy);
  }

  void viewOpensThePageOfTheChosenViewer_data() {
    QTest::addColumn<QString>("viewer");
    QTest::addColumn<QString>("page");
    QTest::newRow("PanoJS") << "rbPanoJs"
                            << "PanoJS.html";
    QTest::newRow("Zoomify") << "rbOpenZoom"
                             << "OpenZoom.html";
    QTest::newRow("Deep Zoom") << "rbDeepZoom"
                               << "DeepZoom.html";
    QTest::newRow("None opens the folder") << "rbNone"
                                           << "";
  }

  void viewOpensThePageOfTheChosenViewer() {
    QFETCH(QString, viewer);
    QFETCH(QString, page);
    SplitImage("view.kro", 100, 100);
    QVERIFY(Enabled("BtnView"));
    // Changed after the split: View goes by the button selected when it is clicked, not by the one
    // the job ran with. The fake only records the path, so the page need not exist.
    Child<QRadioButton>(viewer.toLatin1())->setChecked(true);
    Click("BtnView");
    QCOMPARE(platform_->Opened, std::vector<std::string>{Folder() + page.toStdString()});
  }

  void stopEndsTheJobAndCloseWaitsForIt() {
    // Starts as true so that the test also fails if the job ends before its third pump.
    bool closedWhileRunning = true;
    platform_->OnPump = [&](int pump) {
      if (pump != 3) return;
      // A close request during a job is refused and the window stays open. Once the job has
      // stopped, the close at the end of the test succeeds.
      closedWhileRunning = form_->close();
      QVERIFY(form_->isVisible());
      QVERIFY(!form_->CanClose);
      Click("btnStop");
    };
    SplitImage("stop.kro", 300, 700);
    QVERIFY(!closedWhileRunning);
    QVERIFY(Status().startsWith("Tiling aborted. Elapsed time : "));
    QVERIFY(!Enabled("btnStop"));
    QVERIFY(!Enabled("BtnView"));
    QVERIFY(Enabled("btnTile"));
    QVERIFY(form_->close());
    QVERIFY(form_->CanClose);
  }

  void stopDuringTheLowerLevels() {
    platform_->OnPump = [&](int) {
      // The status begins with "Level " once the job has gone on to the smaller levels, so Stop
      // falls there however many pumps the full-size level took.
      if (Status().startsWith("Level ")) Click("btnStop");
    };
    SplitImage("levels.kro", 1024, 1024);
    QVERIFY(Status().startsWith("Tiling aborted. Elapsed time : "));
    QVERIFY(!Enabled("BtnView"));
    // A stopped job must not leave a viewer page behind. PanoJS is the viewer selected by default,
    // so this is the page that a finished run would have.
    QVERIFY(!std::filesystem::exists(Folder() + "PanoJS.html"));
  }

  void tileSizeBox() {
    auto* box = Child<TNumericEdit>("edtTX");
    box->SetEditText("300");
    QVERIFY(!form_->Job().TileSizeAccepted);
    box->SetEditText("512");
    QVERIFY(form_->Job().TileSizeAccepted);
    // Worth 256 as a number, but the text is what counts, and a leading zero is not accepted.
    box->SetEditText("0256");
    QVERIFY(!form_->Job().TileSizeAccepted);
    QTest::mouseClick(Child<QRadioButton>("rbDeepZoom"), Qt::LeftButton);
    QCOMPARE(box->EditText(), QString("256"));
    QVERIFY(form_->Job().TileSizeAccepted);
    box->SetEditText("1024");
    QTest::mouseClick(Child<QRadioButton>("rbNone"), Qt::LeftButton);
    // A click on a viewer with a fixed tile size puts 256 in the box, while None leaves the user's
    // size alone.
    QCOMPARE(box->EditText(), QString("1024"));
  }

  void numericBoxesTakeDigitsAndClamp_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("shown");
    QTest::newRow("tile above") << "edtTX"
                                << "5000"
                                << "2048";
    QTest::newRow("tile below") << "edtTX"
                                << "30"
                                << "64";
    QTest::newRow("tile letters") << "edtTX"
                                  << "5x12"
                                  << "512";
    QTest::newRow("quality below") << "edtQuality"
                                   << "3"
                                   << "5";
    QTest::newRow("quality four digits") << "edtQuality"
                                         << "1000"
                                         << "100";
    QTest::newRow("quality sign") << "edtQuality"
                                  << "-50"
                                  << "50";
  }

  void numericBoxesTakeDigitsAndClamp() {
    QFETCH(QString, name);
    QFETCH(QString, typed);
    QFETCH(QString, shown);
    auto* box = Child<TNumericEdit>(name.toLatin1());
    // Selects the old number so that the typed keys replace it instead of being added to it.
    box->findChild<QLineEdit*>()->selectAll();
    // Goes key by key through the box's own filter, which SetEditText would not show: "5x12" loses
    // its letter and becomes 512, and "-50" loses its sign.
    QTest::keyClicks(box, typed);
    box->interpretText();  // as leaving the box does
    QCOMPARE(box->EditText(), shown);
  }

  void outputFolderChoice() {
    QVERIFY(test::WriteKroImage(Path("in.kro"), 64, 64));
    ChooseInput(Path("in.kro"));
    // The four answers cover a folder without a final slash, the root that must not get a second
    // one, an empty path that was chosen, and a cancelled dialog. The last two differ: the empty
    // string is an answer and nullopt is none.
    platform_->Folders = {std::string("/srv/tiles"), std::string("/"), std::string(""),
                          std::nullopt};
    Click("SpeedButton2");
    QCOMPARE(platform_->LastFolderTitle, std::string("Output directory"));
    QCOMPARE(platform_->LastFolderStart, Folder());
    QCOMPARE(Text("cxLabel2"), QString("/srv/tiles/"));
    Click("SpeedButton2");
    // The dialog starts from the folder picked last, without the slash that the label shows.
    QCOMPARE(platform_->LastFolderStart, std::string("/srv/tiles"));
    QCOMPARE(Text("cxLabel2"), QString("/"));
    Click("SpeedButton2");
    QCOMPARE(Text("cxLabel2"), QString(""));
    // A marker text: the label reads empty afterwards, which shows that the window writes it anew
    // even when the dialog is cancelled.
    Child<QLabel>("cxLabel2")->setText("/srv/");
    Click("SpeedButton2");  // cancelled
    QCOMPARE(Text("cxLabel2"), QString(""));
    Child<QLabel>("cxLabel2")->setText("/srv/");
    // No answer is left in the queue, so this counts as cancelled as well. The marker text
    // disappearing shows that a double click on the label runs the same choice as the button.
    QTest::mouseDClick(Child<QLabel>("cxLabel2"), Qt::LeftButton);
    QCOMPARE(Text("cxLabel2"), QString(""));
  }

  void rawDialogAsksForTheDimensions() {
    const std::string raw = Path("scan.raw");
    { std::ofstream(raw, std::ios::binary); }
    // The size is what matters: the dialog works out the height from it. Width 4000 at three bytes
    // a pixel gives 30000000 / 12000 = 2500 lines.
    std::filesystem::resize_file(raw, 30000000);

    // Prepared before ChooseInput, which does not return until the dialog has closed; the checks
    // in the callback run during that call.
    WhenShown<TFrmRawInfo>([this](TFrmRawInfo* dialog) {
      QCOMPARE(dialog->windowTitle(), QString("Open file"));
      QCOMPARE(dialog->size(), QSize(185, 168));
      QCOMPARE(dialog->pos(), form_->pos() + QPoint(10, 10));
      QCOMPARE(dialog->findChild<QLabel*>("lblSize")->text(), QString("30.000.000"));
      auto* width = dialog->findChild<QLineEdit*>("edWidth");
      width->selectAll();
      QTest::keyClicks(width, "4000");
      QTest::keyClicks(width, "a-");  // discarded by the key filter
      QCOMPARE(width->text(), QString("4000"));
      QCOMPARE(dialog->findChild<QLineEdit*>("EdHeight")->text(), QString("2500"));
      QTest::mouseClick(dialog->findChild<QToolButton*>("BtnOK"), Qt::LeftButton);
      QVERIFY(!dialog->isVisible());
    });
    ChooseInput(raw);
    QCOMPARE(Text("Label4"), QString("4.000"));
    QCOMPARE(Text("Label5"), QString("2.500"));
    QCOMPARE(Text("Label3"), QString("30.000.000"));
    QCOMPARE(form_->Vorel().Kind, fkRaw);

    // Reused: the width is still there; 16 bits halve the height.
    WhenShown<TFrmRawInfo>([](TFrmRawInfo* dialog) {
      QCOMPARE(dialog->findChild<QLineEdit*>("EdHeight")->text(), QString("2500"));
      QTest::mouseClick(dialog->findChild<QRadioButton*>("RB16bit"), Qt::LeftButton);
      QCOMPARE(dialog->findChild<QLineEdit*>("EdHeight")->text(), QString("1250"));
      auto* width = dialog->findChild<QLineEdit*>("edWidth");
      // The dialog still holds "4000" from its first use, so the cursor goes behind the fourth
      // digit and the typed keys extend the number.
      width->setCursorPosition(4);
      QTest::keyClicks(width, "123");  // 4000123 is above the limit
      QCOMPARE(width->text(), QString("1000000"));
      QTest::keyClicks(width, "5");  // an eighth character is refused
      QCOMPARE(width->text(), QString("1000000"));
      // 16 bits make six bytes a pixel: 30000000 / (1000000 x 6) = 5 lines.
      QCOMPARE(dialog->findChild<QLineEdit*>("EdHeight")->text(), QString("5"));
      QTest::mouseClick(dialog->findChild<QToolButton*>("BtnOK"), Qt::LeftButton);
    });
    ChooseInput(raw);
    QVERIFY(platform_->Messages.empty());
    QCOMPARE(Text("Label4"), QString("1.000.000"));
    QCOMPARE(Text("Label5"), QString("5"));
    QCOMPARE(Text("Label6"), QString("16"));

    WhenShown<TFrmRawInfo>([](TFrmRawInfo* dialog) {
      QTest::mouseClick(dialog->findChild<QToolButton*>("BtnCancel"), Qt::LeftButton);
      // Cancelling gives 0 x 0. The window then shows no image and no message, as checked after
      // the call.
      QCOMPARE(dialog->Model().ResultWidth(), 0);
      QCOMPARE(dialog->Model().ResultHeight(), 0);
    });
    ChooseInput(raw);
    QVERIFY(platform_->Messages.empty());
    QVERIFY(Text("Label4").isEmpty());
  }

  void aboutIsCentredBelowTheWindowTop() {
    // The left edge plus half the difference in width: 100 + (556 - 312) / 2 = 222.
    QCOMPARE(AboutLeft(100, 556, 312), 222);
    QCOMPARE(AboutLeft(100, 301, 312), 95);  // -11 / 2 truncates to -5, not -6
    // Moved to a known place, because the dialog's position is worked out from the window's frame.
    form_->move(40, 30);
    WhenShown<TForm2>([this](TForm2* about) {
      QCOMPARE(about->windowTitle(), QString("About"));
      QCOMPARE(about->size(), QSize(306, 160));
      QVERIFY(about->isModal());
      // The frames with their borders and title bars are compared, not the client areas, so the
      // result holds for whatever decoration the desktop adds.
      const QRect window = form_->frameGeometry();
      QCOMPARE(about->frameGeometry().topLeft(),
               QPoint(AboutLeft(window.x(), window.width(), about->frameGeometry().width()),
                      window.y() + 45));
      const auto* version = about->findChild<QLabel*>("lblVersion");
      QCOMPARE(version->text(), QString("Vers 2.0.0"));
      QVERIFY(version->font().bold());
      QCOMPARE(version->font().pixelSize(), 16);
      QCOMPARE(version->y(), 41);
      QCOMPARE(about->findChild<QLabel*>("Image1")->geometry(), QRect(16, 8, 32, 32));
      // Closes the dialog from inside, which lets the click on the About button below return.
      about->close();
    });
    Click("btnAbout");
  }
};

}  // namespace ardentile

// Supplies main() with a QApplication and runs the private slots. The moc output is included after
// it because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(ardentile::MainWindowTest)
#include "MainWindow_test.moc"
