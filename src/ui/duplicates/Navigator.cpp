/*
 * Builds the navigator dock. A tree has a bold root line that reports the manager's state, with
 * one child row per name, and below it sits a filters panel that starts hidden. Clicks and the
 * panel's buttons only re-emit signals; the owner decides what they do. SetNames rebuilds the name
 * rows from the node list. Filter and FocusedName read the current widget state back on demand, so
 * nothing is cached between calls.
 */
#include "ui/duplicates/Navigator.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QFile>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpressionValidator>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "model/duplicates/Commands.h"
#include "ui/duplicates/Desktop.h"

namespace bexo::ui {

namespace dups = model::dups;

TNavigator_f::TNavigator_f(QWidget* parent) : QDockWidget("Navigator", parent) {
  setObjectName("Navigator_f");
  // Only the movable feature is set, so the dock has no close button and cannot float.
  setFeatures(QDockWidget::DockWidgetMovable);
  auto* body = new QWidget(this);
  auto* layout = new QVBoxLayout(body);
  layout->setContentsMargins(2, 2, 2, 2);
  tree_ = new QTreeWidget(body);
  tree_->setObjectName("tvNavigator");
  tree_->setColumnCount(1);
  tree_->setHeaderHidden(true);
  root_ = new QTreeWidgetItem(tree_, {QStr(dups::NavigatorRootText(dups::TNavigatorState::Idle))});
  QFont bold = root_->font(0);
  bold.setBold(true);
  root_->setFont(0, bold);
  root_->setExpanded(true);
  layout->addWidget(tree_, 1);
  // The root is recognised by pointer. Name rows report their UserRole value, because their
  // display text also carries the total line.
  connect(tree_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
    if (item == root_)
      emit RootClicked();
    else
      emit NameClicked(item->data(0, Qt::UserRole).toString());
  });

  filters_ = new QWidget(body);
  filters_->setObjectName("pnlFilters");
  auto* grid = new QGridLayout(filters_);
  grid->setContentsMargins(2, 6, 2, 2);
  auto* hide = new QToolButton(filters_);
  hide->setText("X");
  grid->addWidget(new QLabel("<b>Filters</b>", filters_), 0, 0, 1, 3);
  grid->addWidget(hide, 0, 3, Qt::AlignRight);
  byDate_ = new QCheckBox("Filter by date", filters_);
  from_ = new QDateEdit(QDate::currentDate(), filters_);
  from_->setCalendarPopup(true);
  to_ = new QDateEdit(QDate::currentDate(), filters_);
  to_->setCalendarPopup(true);
  grid->addWidget(byDate_, 1, 0, 1, 4);
  grid->addWidget(new QLabel("From", filters_), 2, 0);
  grid->addWidget(from_, 2, 1);
  grid->addWidget(new QLabel("To", filters_), 2, 2);
  grid->addWidget(to_, 2, 3);
  bySize_ = new QCheckBox("Filter by size", filters_);
  min_ = new QLineEdit(filters_);
  max_ = new QLineEdit(filters_);
  // At most 18 digits are accepted, so any entered number stays below the 64-bit signed limit. An
  // empty field is also accepted.
  for (QLineEdit* e : {min_, max_}) e->setValidator(new QRegularExpressionValidator(QRegularExpression("[0-9]{0,18}"), e));
  grid->addWidget(bySize_, 3, 0, 1, 4);
  grid->addWidget(new QLabel("Min (kb)", filters_), 4, 0);
  grid->addWidget(min_, 4, 1);
  grid->addWidget(new QLabel("Max (kb)", filters_), 4, 2);
  grid->addWidget(max_, 4, 3);
  byType_ = new QCheckBox("Filter by type", filters_);
  type_ = new QComboBox(filters_);
  grid->addWidget(byType_, 5, 0, 1, 4);
  grid->addWidget(type_, 6, 0, 1, 4);
  auto* apply = new QPushButton("Apply", filters_);
  auto* cancel = new QPushButton("Cancel", filters_);
  grid->addWidget(apply, 7, 2);
  grid->addWidget(cancel, 7, 3);
  layout->addWidget(filters_);
  // The panel stays hidden until ShowFilters(true) is called.
  filters_->hide();
  connect(apply, &QPushButton::clicked, this, &TNavigator_f::ApplyClicked);
  connect(cancel, &QPushButton::clicked, this, &TNavigator_f::CancelClicked);
  // "X" goes through ShowFilters rather than hide(), so FiltersVisibilityChanged is emitted just
  // as when the owner hides the panel.
  connect(hide, &QToolButton::clicked, this, [this] { ShowFilters(false); });
  setWidget(body);
}

void TNavigator_f::SetRootText(const QString& text) { root_->setText(0, text); }
QString TNavigator_f::RootText() const { return root_->text(0); }

void TNavigator_f::SetNames(const std::vector<dups::TNodeItem>& nodes, const FileTypes& types) {
  // takeChildren detaches the old rows and qDeleteAll frees them, so repeated calls replace rows
  // instead of adding to them.
  qDeleteAll(root_->takeChildren());
  QList<QTreeWidgetItem*> items;
  for (const auto& n : nodes) {
    // The name, and below it the group's total.
    auto* item = new QTreeWidgetItem({QFile::decodeName(n.name.c_str()) + "\n" + QStr(n.staticText)});
    item->setIcon(0, types.Icon(n.imageIndex));
    // The bare name is kept apart from the two-line display text. NameClicked and FocusedName
    // return this value.
    item->setData(0, Qt::UserRole, QFile::decodeName(n.name.c_str()));
    item->setToolTip(0, QFile::decodeName(n.path.c_str()));
    items << item;
  }
  root_->addChildren(items);
  root_->setExpanded(true);
}

void TNavigator_f::SetTypeNames(const std::vector<std::string>& types) {
  type_->clear();
  for (const auto& t : types) type_->addItem(QStr(t));
}

void TNavigator_f::ShowFilters(bool on) {
  filters_->setVisible(on);
  emit FiltersVisibilityChanged(on);
}

// isHidden reflects only the panel's own hide or show. isVisible would also turn false whenever
// the dock itself is hidden.
bool TNavigator_f::FiltersShown() const { return !filters_->isHidden(); }

dups::TListFilter TNavigator_f::Filter() const {
  dups::TListFilter f;
  f.byDate = byDate_->isChecked();
  // Both dates are passed to CivilDay field by field as year, month and day.
  f.fromDay = dups::CivilDay(from_->date().year(), from_->date().month(), from_->date().day());
  f.toDay = dups::CivilDay(to_->date().year(), to_->date().month(), to_->date().day());
  f.bySize = bySize_->isChecked();
  f.minKb = dups::ParseNumberField(min_->text().toStdString());
  f.maxKb = dups::ParseNumberField(max_->text().toStdString());
  f.byType = byType_->isChecked();
  f.type = type_->currentText().toStdString();
  return f;
}

QString TNavigator_f::FocusedName() const {
  QTreeWidgetItem* item = tree_->currentItem();
  // No current item, or the root line, gives an empty string.
  return item && item != root_ ? item->data(0, Qt::UserRole).toString() : QString();
}

}  // namespace bexo::ui
