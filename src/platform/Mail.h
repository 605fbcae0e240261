#pragma once
// Handing a mail to the user's mail program: the compose window opens with subject, body and
// attachments filled in, and the user sends it. The mail goes to `xdg-email`; where that is
// missing or fails, a ".eml" file (MIME, UTF-8, attachments in base64) is written into the
// user's temp folder and opened with the preferred program (ShellOpen). Results are the codes
// of the program's mail interface (0 success, see MAPIErrorText).
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Exceptions.h"

namespace qb::platform {

QB_RESOURCESTRING(SMailAttachmentUnreadable, "Die Datei \"%s\" kann nicht gelesen werden.")
QB_RESOURCESTRING(SMAPISuccess, "Erfolgreich !!! (Aber Absenden nicht garantiert)")
QB_RESOURCESTRING(SMAPIUserAbort, "Benutzer hat Senden abgebrochen oder MAPI nicht installiert.")
QB_RESOURCESTRING(SMAPIFailure, "Unbekannter Fehler")
QB_RESOURCESTRING(SMAPILoginFailure, "Benutzerlogin (z.B. bei Outlook) fehlgeschlagen")
QB_RESOURCESTRING(SMAPIInsufficientMemory, "Nicht genug Speicher")
QB_RESOURCESTRING(SMAPITooManyFiles, "Zu viele Dateien zum Anhängen")
QB_RESOURCESTRING(SMAPITooManyRecipients, "Zu viele Empfänger angegeben")
QB_RESOURCESTRING(SMAPIAttachmentNotFound, "Datei zum Anhängen nicht gefunden.")
QB_RESOURCESTRING(SMAPIAttachmentOpenFailure, "Datei zum Anhängen konnte nicht geöffnet werden.")
QB_RESOURCESTRING(SMAPIUnknownRecipient,
                  "Empfänger nicht in Adressbuch gefunden. (Nur möglich, wenn Emailadresse nicht angegeben.)")
QB_RESOURCESTRING(SMAPIBadRecipType, "Empfängertyp nicht MAPI_TO, MAPI_CC oder MAPI_BCC")
QB_RESOURCESTRING(SMAPITextTooLarge, "Text zu groß")
QB_RESOURCESTRING(SMAPIAmbiguousRecipient,
                  "Empfänger nicht eindeutig. (Nur möglich, wenn Emailadresse nicht angegeben.)")
QB_RESOURCESTRING(SMAPIUnknownError, "Unbekannter MAPI-Fehler")

inline constexpr int32_t MAPI_SUCCESS = 0;
inline constexpr int32_t MAPI_USER_ABORT = 1;
inline constexpr int32_t MAPI_E_FAILURE = 2;
inline constexpr int32_t MAPI_E_ATTACHMENT_NOT_FOUND = 11;
inline constexpr int32_t MAPI_E_UNKNOWN_RECIPIENT = 14;

// The name to show for an attachment (by its index); used in the ".eml" form only.
using TMailDisplayName = std::function<std::string(int32_t Index)>;

// Opens the compose window of the user's mail program. Arguments in the order of the program's
// mail interface. ShowDialog is accepted for that order only: the compose window is always
// shown. OriginatorName/Address appear in the ".eml" form only. Answers:
//   0  the mail program took the mail (xdg-email, or the ".eml" file was opened);
//   11 an attachment does not exist (checked before anything starts);
//   14 a recipient address that would read as an option (it starts with "-");
//   1  neither xdg-email nor the ".eml" fallback could be used.
int32_t SendMAPIMail(const std::string& Subject, const std::string& Body, const std::string& OriginatorName,
                     bool ShowDialog, const TMailDisplayName& DisplayName, const std::vector<std::string>* Attachments,
                     const std::string& RecipientAddress, const std::string& RecipientName,
                     const std::string& OriginatorAddress);

// The German message of a result code; false (with "Unbekannter MAPI-Fehler: <code>") for a
// code without a message.
bool MAPIErrorText(int32_t Code, std::string& Text);
std::string MAPIErrorText(int32_t Code);

// Whether a mail can be handed over: xdg-email or xdg-open is found through PATH.
bool IsMAPIAvailable();

// The ".eml" text SendMAPIMail writes when xdg-email cannot take the mail (exposed for tests).
// Raises EInOutError when an attachment cannot be read.
std::string BuildEmlText(const std::string& Subject, const std::string& Body, const std::string& OriginatorName,
                         const std::string& OriginatorAddress, const std::string& RecipientName,
                         const std::string& RecipientAddress, const std::vector<std::string>& Attachments,
                         const TMailDisplayName& DisplayName);

// The program found through PATH (a name with a "/" is taken as it is); empty when none.
std::string FindProgramInPath(const std::string& Name);

}  // namespace qb::platform
