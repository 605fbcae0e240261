/*
 * Shows the entries of an error counter as a two-level tree of categories and entries, and puts
 * that tree into a modal dialog with an outcome message, optional action buttons and a help
 * button. Execute hands over the counter and the texts and runs the dialog; the first show event
 * then picks message and picture by the gravest kind of entry, fills the tree and settles the
 * height. The tree frame keeps its own nodes beside the Qt model, and both must hold the same row
 * order, because selected rows are mapped back to nodes by position. A delegate paints and
 * measures the second column's messages, wrapped to the column's width.
 */
#include "saverbuild/ErrorSummaryForm.h"
#include "platform/ui/QtStrings.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QClipboard>
#include <QCommandLinkButton>
#include <QFontMetrics>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QMenu>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QScreen>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

#include <algorithm>

#include "controls/PromptService.h"

namespace qb {

namespace {

constexpr int kNodeRole = Qt::UserRole + 1;  // index into the frame's node table
// Painting takes half of this off the left, the right and the top of a cell, and sizeHint takes
// all of it off the width, so both wrap at the same width.
constexpr int kCellMargin = 4;

QColor StyleColour(TStyleColor c, const QPalette& Palette) {
  return c == TStyleColor::Grey ? QColor(128, 128, 128) : Palette.color(QPalette::WindowText);
}

// The pictures of the categories and the big pictures of the outcome, drawn here: a red disc
// for critical errors, a yellow triangle for warnings, a blue disc for hints, a green disc for
// success; the "empty" variants are grey.
QPixmap DrawPicture(int Kind, bool Empty, int Size) {
  // Kind indexes the colours and the marks, so it must lie in 0 to 3. Pen and mark scale with
  // Size: 16 gives a 1-pixel pen and a 10-pixel mark, 48 gives 3 and 30.
  QPixmap pm(Size, Size);
  pm.fill(Qt::transparent);
  QPainter p(&pm);
  p.setRenderHint(QPainter::Antialiasing);
  static const QColor colours[4] = {QColor(200, 30, 30), QColor(230, 180, 0), QColor(40, 90, 200),
                                     QColor(40, 160, 60)};
  const QColor fill = Empty ? QColor(170, 170, 170) : colours[Kind];
  p.setPen(QPen(fill.darker(140), std::max(1, Size / 16)));
  p.setBrush(fill);
  const QRectF r(Size * 0.08, Size * 0.08, Size * 0.84, Size * 0.84);
  if (Kind == 1) {
    QPainterPath tri;
    tri.moveTo(r.center().x(), r.top());
    tri.lineTo(r.right(), r.bottom());
    tri.lineTo(r.left(), r.bottom());
    tri.closeSubpath();
    p.drawPath(tri);
  } else {
    p.drawEllipse(r);
  }
  p.setPen(Qt::white);
  QFont f = p.font();
  f.setBold(true);
  f.setPixelSize(std::max(6, Size * 5 / 8));
  p.setFont(f);
  static const char* marks[4] = {"x", "!", "i", "\u2713"};
  // The triangle is narrow at the top, so its mark sits lower: moving the rectangle's top down by
  // 15% of Size shifts the centred text by half of that, 3.6 pixels at Size 48.
  p.drawText(r.adjusted(0, Kind == 1 ? Size * 0.15 : 0, 0, 0), Qt::AlignCenter, QString::fromUtf8(marks[Kind]));
  return pm;
}

// Column 1 of entries: the style items one below the other, each word-wrapped in the cell.
class TErrorMessageDelegate : public QStyledItemDelegate {
 public:
  explicit TErrorMessageDelegate(QTreeView* View) : QStyledItemDelegate(View), FView(View) {}

  void paint(QPainter* Painter, const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    if (Index.column() != 1) return QStyledItemDelegate::paint(Painter, Option, Index);
    QStyleOptionViewItem opt(Option);
    initStyleOption(&opt, Index);
    // initStyleOption has put the raw style string into the text; with it cleared, the style draws
    // only the background, selection and the like, and the parsed items are painted over that
    // below.
    opt.text.clear();
    opt.widget->style()->drawControl(QStyle::CE_ItemViewItem, &opt, Painter, opt.widget);
    const TStyleList styles(Index.data(Qt::DisplayRole).toString().toStdString());
    QRect cell = Option.rect.adjusted(kCellMargin / 2, kCellMargin / 2, -kCellMargin / 2, 0);
    Painter->save();
    for (const TStyleItem& item : styles.Items()) {
      Painter->setPen(StyleColour(item.TextColor, Option.palette));
      QRect used;
      Painter->drawText(cell, Qt::TextWordWrap | Qt::AlignLeft | Qt::AlignTop,
                        controls::WithLineBreakPlaces(ToQString(item.Text)), &used);
      // QRect::bottom is the last row inside the rectangle, so the next item starts one further
      // down: an item at top 2 with height 15 ends at 16, and the next begins at 17.
      cell.setTop(used.bottom() + 1);
    }
    Painter->restore();
  }

  QSize sizeHint(const QStyleOptionViewItem& Option, const QModelIndex& Index) const override {
    QSize base = QStyledItemDelegate::sizeHint(Option, Index);
    if (Index.column() != 1) return base;
    const std::string message = Index.data(Qt::DisplayRole).toString().toStdString();
    if (message.empty()) return base;
    // The row height follows from the column's current width, which is why the delegate keeps the
    // view. The floor of 20 keeps the wrap width positive in a very narrow column.
    const int width = std::max(20, FView->columnWidth(1) - kCellMargin);
    const QString text =
        controls::WithLineBreakPlaces(ToQString(TStyleList(message).GetUnstyledText()).replace("\r\n", "\n"));
    // The height of 100000 is only a bound that leaves room for long messages; the rectangle
    // returned has the height the wrapped text really takes.
    const QRect r = QFontMetrics(Option.font).boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap, text);
    if (r.height() <= 0) return base;
    return {base.width(), r.height() + kCellMargin};
  }

 private:
  QTreeView* FView;
};

}  // namespace

// ---- TErrorTreeFrame

TErrorTreeFrame::TErrorTreeFrame(QWidget* Parent) : QWidget(Parent) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FVT = new QTreeView(this);
  FVT->setObjectName("VT");
  FModel = new QStandardItemModel(0, 2, this);
  FModel->setHorizontalHeaderLabels({ToQString(LoadResString(SErrorTreeColumnError)), ToQString(LoadResString(SErrorTreeColumnInfo))});
  FVT->setModel(FModel);
  // The view does not take ownership of its delegate; the delegate is freed because its
  // constructor makes the view its parent.
  FVT->setItemDelegate(new TErrorMessageDelegate(FVT));
  FVT->setSelectionBehavior(QAbstractItemView::SelectRows);
  FVT->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // Wrapped messages give rows of different heights; with uniform heights the view would use one
  // row's height for the whole tree.
  FVT->setUniformRowHeights(false);
  FVT->setWordWrap(true);
  FVT->setEditTriggers(QAbstractItemView::NoEditTriggers);
  FVT->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The message column takes the width the fixed code column leaves, and with no horizontal scroll
  // bar long messages must wrap instead of running out of sight.
  FVT->header()->setStretchLastSection(true);
  FVT->header()->setSectionResizeMode(0, QHeaderView::Fixed);
  FVT->header()->resizeSection(0, 60);
  FVT->setContextMenuPolicy(Qt::CustomContextMenu);
  layout->addWidget(FVT);

  FPopup = new QMenu(this);
  FCopyAll = FPopup->addAction(ToQString(LoadResString(SErrorTreeCopyAll)));
  FPopup->addSeparator();
  FCopySelected = FPopup->addAction(ToQString(LoadResString(SErrorTreeCopySelected)));
  FCopySelected->setObjectName("CopyMenuItem");
  FCopySelected->setEnabled(false);
  QObject::connect(FCopyAll, &QAction::triggered, this, [this] { CopyAll(); });
  QObject::connect(FCopySelected, &QAction::triggered, this, [this] { CopySelected(); });
  QObject::connect(FVT, &QWidget::customContextMenuRequested, this,
                   [this](const QPoint& At) { FPopup->popup(FVT->viewport()->mapToGlobal(At)); });
  // The selection model exists only since setModel above, and another setModel would replace it,
  // so this connection must come after that call.
  QObject::connect(FVT->selectionModel(), &QItemSelectionModel::selectionChanged, this,
                   [this] { UpdateCopyMenuItem(); });
}

TErrorTreeFrame::~TErrorTreeFrame() = default;

void TErrorTreeFrame::Clear() {
  // Removing the rows keeps the header labels, which the model's own clear would drop as well.
  FModel->removeRows(0, FModel->rowCount());
  FNodes.clear();
  UpdateCopyMenuItem();
}

// Maps an index of either column to its node by row numbers alone: row 2 below top-level row 1 is
// FNodes[1].Children[2]. An invalid index or a row outside the table gives null. The pointer leads
// into FNodes, so it holds only until the next Clear or update.
const TErrorNode* TErrorTreeFrame::NodeAt(const QModelIndex& Index) const {
  if (!Index.isValid()) return nullptr;
  const QModelIndex first = Index.siblingAtColumn(0);
  const QModelIndex parent = first.parent();
  if (!parent.isValid()) {
    const auto r = static_cast<std::size_t>(first.row());
    return r < FNodes.size() ? &FNodes[r] : nullptr;
  }
  const auto pr = static_cast<std::size_t>(parent.row());
  if (pr >= FNodes.size()) return nullptr;
  const auto r = static_cast<std::size_t>(first.row());
  return r < FNodes[pr].Children.size() ? &FNodes[pr].Children[r] : nullptr;
}

void TErrorTreeFrame::UpdateErrorTreeFrame() {
  Clear();
  FNodes = BuildErrorTree(FErrorCounter.get(), ShowEmptyCategories);
  auto makeRow = [&](const TErrorNode& n) {
    auto* c0 = new QStandardItem(ToQString(ErrorNodeText(n, 0)));
    auto* c1 = new QStandardItem(ToQString(ErrorNodeText(n, 1)));
    // Picture numbers come in pairs, even for the coloured and odd for the grey variant: 5 gives
    // kind 2 in grey, the empty hints. DrawPicture's four kinds allow the numbers 0 to 7.
    const int kind = n.ImageIndex / 2;
    c0->setIcon(QIcon(DrawPicture(kind, n.ImageIndex % 2 == 1, 16)));
    const std::string h0 = ErrorNodeHint(n, 0), h1 = ErrorNodeHint(n, 1);
    if (!h0.empty()) c0->setToolTip(ToQString(h0));
    if (!h1.empty()) c1->setToolTip(ToQString(TStyleList(h1).GetUnstyledText()));
    c0->setData(ToQString(n.UniqueID), kNodeRole);
    return QList<QStandardItem*>{c0, c1};
  };
  for (std::size_t i = 0; i < FNodes.size(); ++i) {
    const TErrorNode& root = FNodes[i];
    QList<QStandardItem*> row = makeRow(root);
    // Child rows hang on the item in column 0, since the view looks for a row's children only
    // there.
    for (const TErrorNode& child : root.Children) row[0]->appendRow(makeRow(child));
    FModel->appendRow(row);
    // Invisible categories get a row too and are merely hidden, so that row i stays FNodes[i] for
    // NodeAt. Hiding works only once the row is in the model.
    FVT->setRowHidden(static_cast<int>(i), QModelIndex(), !root.Visible);
    // A category's name runs on into the message column it leaves empty: the code column's
    // 60 pixels hold a code, not "Critical errors" beside the tree's indent and picture.
    if (ErrorNodeText(root, 1).empty()) FVT->setFirstColumnSpanned(static_cast<int>(i), QModelIndex(), true);
  }
  FVT->expandAll();
}

void TErrorTreeFrame::UpdateCopyMenuItem() {
  FCopySelected->setEnabled(FVT->selectionModel() && FVT->selectionModel()->hasSelection());
}

void TErrorTreeFrame::CopyAll() {
  // This only shows the user what was taken; the text is built from the nodes, without invisible
  // categories and their entries.
  FVT->selectAll();
  std::vector<const TErrorNode*> nodes;
  for (const TErrorNode& root : FNodes) {
    if (!root.Visible) continue;
    nodes.push_back(&root);
    for (const TErrorNode& c : root.Children) nodes.push_back(&c);
  }
  QApplication::clipboard()->setText(ToQString(ErrorNodesText(nodes)));
}

void TErrorTreeFrame::CopySelected() {
  std::vector<const TErrorNode*> nodes;
  const QModelIndexList rows = FVT->selectionModel()->selectedRows(0);
  // In tree order, not in the order of selecting.
  for (const TErrorNode& root : FNodes) {
    // NodeAt returns addresses inside FNodes, so comparing pointers identifies the node even when
    // two entries have the same text.
    auto selected = [&](const TErrorNode& n) {
      return std::any_of(rows.begin(), rows.end(), [&](const QModelIndex& i) { return NodeAt(i) == &n; });
    };
    if (root.Visible && selected(root)) nodes.push_back(&root);
    // Each entry counts by its own selection: a selected category alone copies its own line, not
    // the entries below it.
    for (const TErrorNode& c : root.Children)
      if (selected(c)) nodes.push_back(&c);
  }
  QApplication::clipboard()->setText(ToQString(ErrorNodesText(nodes)));
}

// ---- TErrorSummaryForm

TErrorSummaryForm::TErrorSummaryForm(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle(ToQString(LoadResString(SErrorSummaryCaption)));
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);

  FMessagePanel = new QFrame(this);
  FMessagePanel->setObjectName("MessagePanel");
  // The panel paints its palette's window colour only with this on. White and black are set as a
  // pair, so that a dark desktop theme does not put light text on the white ground.
  FMessagePanel->setAutoFillBackground(true);
  QPalette pal = FMessagePanel->palette();
  pal.setColor(QPalette::Window, Qt::white);
  pal.setColor(QPalette::WindowText, Qt::black);
  FMessagePanel->setPalette(pal);
  auto* msgLayout = new QHBoxLayout(FMessagePanel);
  msgLayout->setContentsMargins(8, 8, 8, 8);
  FImageBigPic = new QLabel(FMessagePanel);
  FImageBigPic->setObjectName("ImageBigPic");
  FImageBigPic->setFixedSize(48, 48);
  FMessageLabel = new QLabel(FMessagePanel);
  FMessageLabel->setObjectName("MessageLabel");
  FMessageLabel->setWordWrap(true);
  FMessageLabel->setFocusPolicy(Qt::NoFocus);
  // Plain text keeps the label from taking a message or path with angle brackets for markup.
  FMessageLabel->setTextFormat(Qt::PlainText);
  msgLayout->addWidget(FImageBigPic, 0, Qt::AlignTop);
  msgLayout->addWidget(FMessageLabel, 1, Qt::AlignTop);
  outer->addWidget(FMessagePanel);

  FTreePanel = new QWidget(this);
  FTreePanel->setObjectName("TreePanel");
  auto* treeLayout = new QVBoxLayout(FTreePanel);
  treeLayout->setContentsMargins(8, 8, 8, 8);
  FTree = new TErrorTreeFrame(FTreePanel);
  treeLayout->addWidget(FTree);
  outer->addWidget(FTreePanel, 1);

  FActionPanel = new QWidget(this);
  FActionPanel->setObjectName("ActionPanel");
  auto* actionLayout = new QVBoxLayout(FActionPanel);
  auto* heading = new QLabel(ToQString(LoadResString(SErrorSummaryActions)), FActionPanel);
  QFont bold = heading->font();
  bold.setBold(true);
  heading->setFont(bold);
  actionLayout->addWidget(heading);
  // Stays hidden until CreateButtons has made at least one button.
  FActionPanel->hide();
  outer->addWidget(FActionPanel);

  FButtonPanel = new QWidget(this);
  auto* buttons = new QHBoxLayout(FButtonPanel);
  FHelp = new QPushButton(ToQString(LoadResString(SErrorSummaryHelp)), FButtonPanel);
  FHelp->setObjectName("btn_Help");
  FHelp->hide();
  FHelp->setEnabled(false);
  FOK = new QPushButton(ToQString(LoadResString(SErrorSummaryClose)), FButtonPanel);
  FOK->setObjectName("btn_OK");
  FOK->setDefault(true);
  buttons->addWidget(FHelp);
  buttons->addStretch(1);
  buttons->addWidget(FOK);
  outer->addWidget(FButtonPanel);

  QObject::connect(FOK, &QPushButton::clicked, this, [this] { done(1); });
  QObject::connect(FHelp, &QPushButton::clicked, this, [this] {
    if (FOnHelpBtnClick) FOnHelpBtnClick(this);
  });
  resize(520, 360);
}

TErrorSummaryForm::~TErrorSummaryForm() = default;

void TErrorSummaryForm::SetOnHelpBtnClick(TOnHelpBtnClick Value) {
  // An empty handler hides and disables the button, so the click handler's own test matters only
  // as a second guard.
  FOnHelpBtnClick = std::move(Value);
  FHelp->setVisible(static_cast<bool>(FOnHelpBtnClick));
  FHelp->setEnabled(static_cast<bool>(FOnHelpBtnClick));
}

void TErrorSummaryForm::CreateButtons(const std::vector<QAction*>& Actions) {
  // The cast relies on the constructor having given the action panel a QVBoxLayout. New buttons go
  // below its heading.
  auto* layout = static_cast<QVBoxLayout*>(FActionPanel->layout());
  int created = 0;
  for (std::size_t i = 0; i < Actions.size(); ++i) {
    QAction* a = Actions[i];
    if (!a || !a->isVisible()) continue;
    // The tooltip becomes the button's description line, left out when it is the same string as
    // the action's text.
    auto* b = new QCommandLinkButton(a->text().remove('&'), a->toolTip() == a->text() ? QString() : a->toolTip(),
                                     FActionPanel);
    // The number is the position in Actions, with skipped actions counted: if Actions[1] is
    // invisible, the buttons are ButtonNr0 and ButtonNr2.
    b->setObjectName(QString("ButtonNr%1").arg(i));
    b->setIcon(a->icon());
    // Text, icon and enabled state are taken once; later changes to the action do not reach the
    // button.
    b->setEnabled(a->isEnabled());
    layout->addWidget(b);
    // The button keeps a plain pointer, so the action must live as long as the dialog. An action
    // whose data is 1 closes the dialog after it has run; others leave it open.
    QObject::connect(b, &QCommandLinkButton::clicked, this, [this, a] {
      a->trigger();
      if (a->data().toInt() == 1) done(1);
    });
    ++created;
  }
  FActionPanel->setVisible(created > 0);
}

void TErrorSummaryForm::FormActivate() {
  FTree->SetErrorCounter(FErrors.get());
  FTree->UpdateErrorTreeFrame();
  IErrorCounter* e = FErrors.get();
  std::string message;
  // The gravest kind decides: one warning among five hints gives the warning message and picture
  // 1. No counter, or one without entries, counts as success. FPictureIndex is the Kind that
  // DrawPicture expects.
  if (e && e->HasCriticalErrors()) {
    message = CriticalErrorMessage;
    FPictureIndex = 0;
  } else if (e && e->HasWarnings()) {
    message = WarningMessage;
    FPictureIndex = 1;
  } else if (e && e->HasHints()) {
    message = HintMessage;
    FPictureIndex = 2;
  } else {
    message = SuccessMessage;
    FPictureIndex = 3;
  }
  // The message may name the saver it built: its path is wrapped as every message's is.
  FMessage = message;
  FMessageLabel->setText(controls::WithLineBreakPlaces(ToQString(message)));
  FImageBigPic->setPixmap(DrawPicture(FPictureIndex, false, 48));
  // Must follow setText, because the layout measures the wrapped label.
  DoLayout();
  raise();
  activateWindow();
  if (FOK->isEnabled()) FOK->setFocus();
}

void TErrorSummaryForm::DoLayout() {
  IErrorCounter* e = FErrors.get();
  const bool entries = e && (e->HasCriticalErrors() || e->HasWarnings() || e->HasHints());
  FTreePanel->setVisible(entries);
  // 72 pixels are set aside for the panel's margins and the 48-pixel picture: a dialog 520 wide
  // measures the text at 448. The floor of 50 keeps the measure usable in a tiny window.
  const int labelHeight = FMessageLabel->heightForWidth(std::max(50, FMessagePanel->width() - 16 - 56));
  FMessagePanel->setMinimumHeight(std::max(88, labelHeight + 30));
  if (!entries) {
    // The compact dialog: message and buttons only.
    setMinimumHeight(0);
    // With a message panel of 88 and, say, a button panel of 40 and no actions, the dialog becomes
    // 128 high. The action panel counts only while it is visible, which requires the dialog to be
    // shown too.
    resize(width(), FMessagePanel->minimumHeight() + FButtonPanel->sizeHint().height() +
                        (FActionPanel->isVisible() ? FActionPanel->sizeHint().height() : 0));
  } else {
    // Counting the message panel twice leaves the tree at least about that much height: 88 * 2 +
    // 40 = 216. A dialog that is already higher keeps its size.
    const int needed = FMessagePanel->minimumHeight() * 2 + FButtonPanel->sizeHint().height() +
                       (FActionPanel->isVisible() ? FActionPanel->sizeHint().height() : 0);
    if (height() < needed) resize(width(), needed);
  }
}

void TErrorSummaryForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Only the first show fills the dialog; hiding and showing it again keeps tree and message as
  // they are. The flag is set before FormActivate so that a resize made in there already passes
  // the test in resizeEvent.
  if (!FActivated) {
    FActivated = true;
    FormActivate();
  }
}

void TErrorSummaryForm::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  // A new width wraps the message differently, so the panel's minimum is measured again. DoLayout
  // is not called here, since it resizes the dialog itself and would override the size the user is
  // dragging.
  if (FActivated) {
    const int labelHeight = FMessageLabel->heightForWidth(std::max(50, FMessagePanel->width() - 16 - 56));
    FMessagePanel->setMinimumHeight(std::max(88, labelHeight + 30));
  }
}

void TErrorSummaryForm::Execute(IErrorCounter* ErrorCounter, const std::string& SuccessMessage,
                                const std::string& CriticalErrorMessage, const std::string& WarningMessage,
                                const std::string& HintMessage, const std::vector<QAction*>& Actn_List,
                                TOnHelpBtnClick OnHelpBtnClick) {
  TErrorSummaryForm form(QApplication::activeWindow());
  // Counter, texts and buttons must be in place before exec, whose show event reads them. The form
  // lives on the stack and exec returns when it is closed, so counter and actions need to last
  // only for this call.
  form.SetErrors(ErrorCounter);
  form.SetOnHelpBtnClick(std::move(OnHelpBtnClick));
  // An empty text stands for the default one from the resources, for each of the four outcomes.
  form.SuccessMessage = SuccessMessage.empty() ? LoadResString(SErrorSummarySuccess) : SuccessMessage;
  form.CriticalErrorMessage =
      CriticalErrorMessage.empty() ? LoadResString(SErrorSummaryCritical) : CriticalErrorMessage;
  form.WarningMessage = WarningMessage.empty() ? LoadResString(SErrorSummaryWarning) : WarningMessage;
  form.HintMessage = HintMessage.empty() ? LoadResString(SErrorSummaryHint) : HintMessage;
  if (!Actn_List.empty()) form.CreateButtons(Actn_List);
  form.exec();
}

void TErrorSummaryForm::Execute(IErrorCounter* ErrorCounter, const std::string& SuccessMessage,
                                const std::string& CriticalErrorMessage, const std::string& WarningMessage,
                                const std::string& HintMessage) {
  // The empty list and the empty handler leave the action panel and the help button hidden.
  Execute(ErrorCounter, SuccessMessage, CriticalErrorMessage, WarningMessage, HintMessage, {}, {});
}

}  // namespace qb
