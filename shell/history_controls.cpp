/*
 * Turns what the user picks in one row of widgets into signals, and lets the program set the same
 * widgets without those signals firing. A chosen span, a ticked box or a pressed export button
 * emits; ShowSpan, ShowCustomSpan, ShowCounters and ShowModule only display.
 */
#include "shell/history_controls.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QSignalBlocker>
#include <QStandardItemModel>

namespace tavro {

HistoryControls::HistoryControls(QWidget* parent) : QWidget(parent) {
  auto* bar = new QHBoxLayout(this);
  // The row lines up with the plot under it, as if it were part of the panel's own layout.
  bar->setContentsMargins(0, 0, 0, 0);
  span_choice_ = new QComboBox(this);
  // In the order of HistorySpan.
  span_choice_->addItems({QStringLiteral("last 5 min"), QStringLiteral("last 1 h"),
                          QStringLiteral("last 24 h"), QStringLiteral("all"),
                          QStringLiteral("custom")});
  // "custom" only names what the user made with the mouse; it cannot be chosen.
  custom_index_ = span_choice_->count() - 1;
  // The box's default model is a QStandardItemModel, whose items can be disabled one by one; the
  // cast is tested in case the model is another.
  if (auto* items = qobject_cast<QStandardItemModel*>(span_choice_->model())) {
    items->item(custom_index_)->setEnabled(false);
  }
  counters_choice_ = new QCheckBox(QStringLiteral("Counters"), this);
  auto* export_csv = new QPushButton(QStringLiteral("Export CSV..."), this);
  auto* export_png = new QPushButton(QStringLiteral("Export PNG..."), this);
  module_label_ = new QLabel(this);
  bar->addWidget(span_choice_);
  bar->addWidget(counters_choice_);
  bar->addWidget(module_label_, 1);
  bar->addWidget(export_csv);
  bar->addWidget(export_png);

  // activated comes from the user's choice and not from setCurrentIndex(), so ShowSpan() and
  // ShowCustomSpan() need no signal blocker.
  connect(span_choice_, &QComboBox::activated, this, [this](int index) {
    if (index != custom_index_) emit SpanChosen(static_cast<HistorySpan>(index));
  });
  connect(counters_choice_, &QCheckBox::toggled, this, &HistoryControls::CountersToggled);
  connect(export_csv, &QPushButton::clicked, this, &HistoryControls::ExportCsvPressed);
  connect(export_png, &QPushButton::clicked, this, &HistoryControls::ExportPngPressed);
}

void HistoryControls::ShowSpan(HistorySpan span) {
  // The enum's value is the entry's index, so a span added to one must be added to the other at
  // the same place.
  span_choice_->setCurrentIndex(static_cast<int>(span));
}

void HistoryControls::ShowCustomSpan() {
  span_choice_->setCurrentIndex(custom_index_);
}

QString HistoryControls::shown_span() const {
  return span_choice_->currentText();
}

void HistoryControls::ShowCounters(bool shown) {
  // Unlike activated, toggled also fires on setChecked(); unblocked, a change made by the program
  // would come back as CountersToggled.
  const QSignalBlocker quiet(counters_choice_);
  counters_choice_->setChecked(shown);
}

void HistoryControls::ShowModule(const QString& serial) {
  module_label_->setText(serial.isEmpty() ? QString() : QStringLiteral("Module %1").arg(serial));
}

}  // namespace tavro
