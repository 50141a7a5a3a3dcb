#pragma once

#include <QDialog>

#include "source/RawInfo.h"
#include "source/VorelManager.h"

class QLabel;
class QLineEdit;
class QRadioButton;
class QToolButton;

namespace ardentile {

// The dialog that asks for a headerless raw file's width, height and bit depth. It only
// mirrors the boxes of its TRawInfo and forwards events there. Created once and reused.
class TFrmRawInfo : public QDialog, public TRawInfoProvider {
  Q_OBJECT

 public:
  explicit TFrmRawInfo(QWidget* parent);

  std::optional<TRawAnswer> AskRawInfo(int64_t fileSize) override;
  void PrepareRawInfo(int64_t fileSize);
  const TRawInfo& Model() const { return model_; }

  void reject() override;

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void OkClick();
  // The width box gained the focus: its whole text is selected (the height box's is not).
  void edWidthEnter();
  // Brings the widgets in line with the model after it ran a rule.
  void ShowModel();

  TRawInfo model_;
  bool showing_ = false;
  QLabel* lblSize_ = nullptr;
  QLineEdit* edWidth_ = nullptr;
  QLineEdit* EdHeight_ = nullptr;
  QRadioButton* RB8bit_ = nullptr;
  QRadioButton* RB16bit_ = nullptr;
};

}  // namespace ardentile
