/*
 * Runs the language box from Execute, which fills in the start values, activates the box, shows it
 * modally and reads the result back. Locale is the centre of it: it names the selected language
 * and also the one the box speaks, so a new selection rebuilds the list and all texts. FFilling
 * keeps the list's own signals quiet during that rebuild, and MessageBoxShown keeps the download
 * question from being repeated. The free functions above the dialog work out texts and list items
 * without touching any widget.
 */
#include "shell/LanguageBox.h"

#include <QCheckBox>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <array>

#include "controls/LinkLabel.h"
#include "controls/PromptService.h"
#include "core/Format.h"
#include "platform/ShellOpen.h"
#include "shell/Languages.h"
#include "streams/services/ApplicationInfo.h"
#include "platform/ui/QtStrings.h"

namespace qb::shell {

namespace {

// LanguageBoxTexts reads Texts by position: 0 is the welcome line with its %s, 5 the download
// question. A new entry must keep that order. The caption is not stored here, as it is made from
// the program's name.
struct TBoxLanguage {
  int32_t Id;
  bool Replaced;  // the product words of the caption are replaced
  std::array<const char*, 6> Texts;  // texts 1 to 6
};

// The box's own texts; any language not listed uses English.
const std::array<TBoxLanguage, 7> BoxLanguages{{
    {LANG_ID_GERMAN, false, {"Bitte wählen Sie die Sprache aus, in der Sie %s benutzen möchten.", "Ist Ihre Sprache nicht vorhanden? Evtl. gibt es schon weitere Sprachen auf unserer Homepage zum kostenlosen Download.", "Weitere Sprachen herunterladen (Download more Languages)", "Beim nächsten Start nicht mehr anzeigen", "nicht installiert", "Die ausgewählte Sprache ist momentan nicht installiert. Möchten Sie die Sprach-Dateien von unserer Homepage herunterladen?"}},
    {LANG_ID_ENGLISH, true, {"Please select the language you would like to use with %s.", "Don't find your language? More languages are available for free download at our Homepage", "Download more Languages", "Don't show at next start up", "not installed", "The selected language is not installed. Do you want to download it from our homepage?"}},
    {LANG_ID_FRENCH, true, {"Choisissez la langue avec laquelle vous voulez utiliser %s.", "Si votre langue n´est pas disponible, peut-être pouvez-vous télécharger d´autres langues sur notre site internet.", "Télécharger d´autres langues (Download more Languages)", "Ne pas indiquer lors du prochain démarrage", "Non installé", "La langue choisie n´est pas encore installée. Souhaitez-vous télécharger les fichiers langues à partir de notre site internet ?"}},
    {LANG_ID_HUNGARIAN, false, {"Kérem válassza ki azt a nyelvet, amelyet a(z) %s-hez használni szeretne.", "Nincs meg az Ön nyelve? Talán találhatók további ingyenesen letölthetõ nyelvek honlapunkon.", "További nyelvek letöltése  (Download more Languages)", "Következõ indításkor nem mutatni", "nincs telepítve", "A választott nyelv jelenleg nincs telepítve. Szeretné a nyelv-fájlokat letölteni honlapunkról?"}},
    {LANG_ID_ITALIAN, true, {"Si prega di selezionare la lingua che si desidera utilizzare con %s.", "Non trovare la tua lingua? Altre lingue sono disponibili per il download gratuito presso la nostra Homepage", "Scarica altre lingue", "Non mostrare al prossimo avvio", "non installato", "La lingua selezionata non è installato. Vuoi scaricarlo dal nostro sito?"}},
    {LANG_ID_PORTUGUESE, true, {"Por favor, escolha o seu idioma, para usar o  %s.", "Não encontrou seu idioma? Eventualmente encontra o seu idioma na nossa página, download-gratis.", "buscar outros idiomas  (Download more Languages)", "Na próxima vez não mostrar mais", "não instalado", "O idioma escolhido não está instalado ainda. Quer fazer o download da nossa página?"}},
    {LANG_ID_SPANISH, true, {"Por favor, seleccione el idioma que quieras usar con %s.", "¿No encuentra su idioma? Más idiomas están disponibles para descarga gratuita en nuestra página web", "Descargar más idiomas", "No mostrar en la próxima puesta en marcha", "no se instala", "El idioma seleccionado no está instalado. ¿Quieres descargar desde nuestra página web?"}},
}};

const TBoxLanguage& BoxLanguage(int32_t Locale) {
  for (const TBoxLanguage& l : BoxLanguages)
    if (l.Id == Locale) return l;
  // The fallback goes by position, so English must stay the second entry of the table.
  return BoxLanguages[1];  // English
}

// The position of Word in Text, comparing ASCII letters without regard to case.
size_t FindIgnoringCase(const std::string& Text, const std::string& Word) {
  // Only the bytes A to Z change, one for one, so a position found in the lowered copy is valid in
  // Text as well.
  auto lower = [](std::string S) {
    for (char& c : S)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return S;
  };
  const std::string t = lower(Text), w = lower(Word);
  size_t at = t.find(w);
  // The umlaut is not an ASCII letter and keeps its case above: "FÜR" becomes "fÜr" and is not
  // found. In UTF-8 both spellings take four bytes, so the caller can replace word.size() bytes
  // either way.
  if (at == std::string::npos && Word == "für") at = Text.find("FÜR");
  if (at == std::string::npos && Word == "für") at = Text.find("Für");
  return at;
}

// An Id without an entry in the language table is shown as its number, so the language can still
// be picked.
std::string ItemText(int32_t Id) {
  const TLanguageInfo* l = FindLanguage(Id);
  if (!l) return std::to_string(Id);
  return std::string(l->NativeName) + " / " + l->EnglishName;
}

// Links the set members to language Ids. lInstalled has no row here, so a set holding only that
// member adds nothing to the list.
constexpr std::array<std::pair<TLanguage, int32_t>, 5> Downloadable{{{lEnglish, LANG_ID_ENGLISH},
                                                                      {lFrench, LANG_ID_FRENCH},
                                                                      {lGerman, LANG_ID_GERMAN},
                                                                      {lHungarian, LANG_ID_HUNGARIAN},
                                                                      {lPortuguese, LANG_ID_PORTUGUESE}}};

}  // namespace

TLanguageBoxTexts LanguageBoxTexts(int32_t Locale, const std::string& CompanyAndTitle) {
  const TBoxLanguage& l = BoxLanguage(Locale);
  std::string caption = CompanyAndTitle;
  // Each word is replaced once, at its first place, and later words search the text already
  // changed. "Kalender für Kalender" becomes "Kalender for Kalender" and then "Calendar for
  // Kalender".
  if (l.Replaced) {
    for (const auto& [word, replacement] :
         {std::pair<std::string, std::string>{"Fennick", "SlideShow"}, {"für", "for"}, {"Kalender", "Calendar"}}) {
      const size_t at = FindIgnoringCase(caption, word);
      if (at != std::string::npos) caption.replace(at, word.size(), replacement);
    }
  }
  TLanguageBoxTexts t;
  t.Caption = caption;
  // The welcome line takes the caption after the replacements, so both show the same name.
  t.Welcome = Format(l.Texts[0], caption);
  t.DownloadInfo = l.Texts[1];
  t.DownloadLink = l.Texts[2];
  t.DontShowAtStartUp = l.Texts[3];
  t.NotInstalled = l.Texts[4];
  t.DownloadQuestion = l.Texts[5];
  return t;
}

std::vector<TLanguageBoxItem> LanguageBoxItems(const std::vector<int32_t>& Known, TAvailableLanguages Available,
                                               int32_t BoxLocale) {
  std::vector<TLanguageBoxItem> items;
  // Looks through the items gathered so far by Id. This drops duplicates in Known and keeps an
  // installed language from appearing again as downloadable.
  auto listed = [&](int32_t Id) {
    return std::any_of(items.begin(), items.end(), [&](const TLanguageBoxItem& i) { return i.Id == Id; });
  };
  for (int32_t id : Known)
    if (!listed(id)) items.push_back({ItemText(id), id});
  // The name can stay empty, because it goes only into the caption and the welcome line.
  const std::string notInstalled = LanguageBoxTexts(BoxLocale, {}).NotInstalled;
  // With German known and lGerman and lFrench in Available, German stays a single unmarked item
  // and only French is added with the mark.
  for (const auto& [member, id] : Downloadable)
    if (Available.Contains(member) && !listed(id)) items.push_back({Format("%s (%s)", ItemText(id), notInstalled), id});
  // Compares by the rules of the user's locale, so accented names are not simply ordered by
  // character code. Items with equal text keep the order in which they were added.
  std::stable_sort(items.begin(), items.end(),
                   [](const TLanguageBoxItem& A, const TLanguageBoxItem& B) { return ToQString(A.Text).localeAwareCompare(ToQString(B.Text)) < 0; });
  return items;
}

// ---- the dialog ------------------------------------------------------------------------------

TfrmStartLanguageSelection::TfrmStartLanguageSelection(QWidget* Parent)
    : QDialog(Parent),
      lbl_Welcome(new QLabel(this)),
      lBx_Language(new QListWidget(this)),
      lbl_DownloadInfo(new QLabel(this)),
      url_Homepage(new controls::TURL(this)),
      chk_DontShowAtStartUp(new QCheckBox(this)) {
  setObjectName("frmStartLanguageSelection");
  lbl_Welcome->setObjectName("lbl_Welcome");
  lbl_Welcome->setWordWrap(true);
  lBx_Language->setObjectName("lBx_Language");
  lbl_DownloadInfo->setObjectName("lbl_DownloadInfo");
  lbl_DownloadInfo->setWordWrap(true);
  url_Homepage->setObjectName("url_Homepage");
  chk_DontShowAtStartUp->setObjectName("chk_DontShowAtStartUp");
  auto* ok = new QPushButton("OK", this);
  ok->setObjectName("btn_OK");
  ok->setDefault(true);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl_Welcome);
  layout->addWidget(lBx_Language);
  layout->addWidget(lbl_DownloadInfo);
  layout->addWidget(url_Homepage);
  layout->addWidget(chk_DontShowAtStartUp);
  layout->addWidget(ok, 0, Qt::AlignHCenter);
  resize(420, 360);

  Locale = GetLocalizer().CurrentLocale();
  // A localizer without a current language reports 0, and the box then speaks German. Execute
  // overwrites this value with its own start language.
  if (Locale == 0) Locale = LANG_ID_GERMAN;
  connect(lBx_Language, &QListWidget::currentRowChanged, this, [this] {
    if (!FFilling) SelectionChanged();
  });
  connect(ok, &QPushButton::clicked, this, [this] {
    // The question comes before the box closes, and the box closes whatever the answer is.
    InstalledCheck();
    accept();
  });
}

void TfrmStartLanguageSelection::FillList() {
  // Setting rows and the current row below makes the list report changes. While this is set the
  // handler ignores them, otherwise each fill would start another one.
  FFilling = true;
  const std::vector<TLanguageBoxItem> items =
      LanguageBoxItems(GetLocalizer().KnownLanguages(), FAvailableLanguages, Locale);
  // The same languages again (a refresh in another box language): the rows are rewritten in
  // place, so that no item goes while the list reports a selection change.
  if (lBx_Language->count() != static_cast<int>(items.size())) {
    lBx_Language->clear();
    for (size_t i = 0; i < items.size(); ++i) new QListWidgetItem(lBx_Language);
  }
  int selectRow = -1;
  for (int row = 0; row < lBx_Language->count(); ++row) {
    const TLanguageBoxItem& item = items[static_cast<size_t>(row)];
    QListWidgetItem* i = lBx_Language->item(row);
    i->setText(ToQString(item.Text));
    // The Id travels with the row, because the order can change with the box language: the "not
    // installed" mark is part of the sorted text.
    i->setData(Qt::UserRole, item.Id);
    if (selectRow < 0 && Locale != 0 && item.Id == Locale) selectRow = row;
  }
  // Locale is not in the list, so the first row is taken. The signal is muted at this point, so
  // SelectionChanged is called by hand below. It stores that row's Id in Locale and fills again,
  // and this second pass finds a nonzero Id and stops there.
  const bool runHandler = selectRow < 0 && lBx_Language->count() > 0;
  if (runHandler) selectRow = 0;
  if (lBx_Language->currentRow() != selectRow) lBx_Language->setCurrentRow(selectRow);
  FFilling = false;
  if (runHandler) SelectionChanged();
}

void TfrmStartLanguageSelection::RefreshTexts() {
  std::string companyAndTitle;
  // Without application information the name stays empty, and the texts appear without it.
  if (Ref<IApplicationInfo> info = TryGetApplicationInfo())
    companyAndTitle = info->ApplicationCompany() + " " + info->ApplicationTitle();
  const TLanguageBoxTexts t = LanguageBoxTexts(Locale, companyAndTitle);
  setWindowTitle(ToQString(t.Caption));
  lbl_Welcome->setText(ToQString(t.Welcome));
  lbl_DownloadInfo->setText(ToQString(t.DownloadInfo));
  url_Homepage->setText(ToQString(t.DownloadLink));
  chk_DontShowAtStartUp->setText(ToQString(t.DontShowAtStartUp));
}

void TfrmStartLanguageSelection::Activate() {
  // Comes before the texts, because filling can move Locale to the first row and the texts are
  // written in that language. The URL, Locale and available languages must be set before this
  // call.
  FillList();
  RefreshTexts();
  // Without a download address neither the hint nor the link is shown.
  lbl_DownloadInfo->setVisible(!FLanguageDownloadURL.empty());
  url_Homepage->setVisible(!FLanguageDownloadURL.empty());
  url_Homepage->SetURL(ToQString(FLanguageDownloadURL));
}

void TfrmStartLanguageSelection::SelectionChanged() {
  if (QListWidgetItem* item = lBx_Language->currentItem()) Locale = item->data(Qt::UserRole).toInt();
  // A new selection may be asked about again, so the flag is cleared before InstalledCheck runs
  // below.
  MessageBoxShown = false;
  // The texts (and the "not installed" marks) in the newly selected language.
  FillList();
  RefreshTexts();
  InstalledCheck();
}

void TfrmStartLanguageSelection::InstalledCheck() {
  if (MessageBoxShown) return;
  // Set before the message box opens, so a call that arrives while it is showing returns at once.
  // For an installed language it simply stays set.
  MessageBoxShown = true;
  if (GetLocalizer().Knows(Locale)) return;
  const TLanguageBoxTexts t = LanguageBoxTexts(Locale, {});
  // After Yes the flag stays set, and OK does not ask a second time. After any other answer it is
  // cleared, so OK asks again for the same language.
  if (controls::GetPromptService().MessageBox(this, {}, t.DownloadQuestion, mtConfirmation, {mbYes, mbCancel}) == mrYes)
    platform::ShellOpen(FLanguageDownloadURL);
  else
    MessageBoxShown = false;
}

bool TfrmStartLanguageSelection::Execute(int32_t aStartLocale, const std::string& aLanguageDownloadURL,
                                         int32_t& aNewLocale, bool& aShowAtStartUp, bool /*aAllowSkinning*/,
                                         TAvailableLanguages aLanguages) {
  TfrmStartLanguageSelection box;
  box.FLanguageDownloadURL = aLanguageDownloadURL;
  box.Locale = aStartLocale;
  // The check box says the opposite of the parameter, so the value is inverted here and again on
  // the way out.
  box.chk_DontShowAtStartUp->setChecked(!aShowAtStartUp);
  box.FAvailableLanguages = aLanguages;
  box.Activate();
  // The dialog's result is not used: the selection and the check box are read back however the box
  // was closed.
  controls::GetPromptService().ExecDialog(&box);
  // A language that is not installed is not handed on. Starting in German and picking French
  // without its files gives German back, and the function answers false.
  aNewLocale = GetLocalizer().Knows(box.Locale) ? box.Locale : aStartLocale;
  aShowAtStartUp = !box.chk_DontShowAtStartUp->isChecked();
  return aStartLocale != aNewLocale;
}

}  // namespace qb::shell
