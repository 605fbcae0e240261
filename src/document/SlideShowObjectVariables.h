#pragma once
// The text variables of slideshow objects: the object's text, keywords and tree position, the
// capture date and the EXIF, IPTC and comment tags of its metadata, the current date and time,
// its file name and its parts, the application's and the document's texts. Each variable
// answers an English and (mostly) a German name. SlideShowObjectVariablesUnit queues the
// registration of one instance of each into the registry of the interface factory.
#include <string>

#include "core/Units.h"
#include "document/Variables.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

QB_RESOURCESTRING(SCreatedWith, "Erstellt mit ")

// A base whose variables need one interface in the information list.
#define QB_VARIABLE_BASE(Name)                     \
  class Name : public TVariable {                  \
    QB_CLASS(Name, TVariable)                      \
   public:                                         \
    Ref<IGUIDList> RequiredInterfaces() override;  \
  };

#define QB_VARIABLE_CLASS(Name, Base)                                              \
  class Name : public Base {                                                       \
    QB_CLASS(Name, Base)                                                           \
   public:                                                                         \
    void DoGetValue(const std::string& N, IVariableInfo* Info, std::string& Value) override; \
                                                                                   \
   protected:                                                                      \
    void AddNames(TStringList& Names) override;                                    \
  };

QB_VARIABLE_BASE(TITextVariableBase)
// The item's text with its own variables expanded (recursively). While this thread computes
// such a value, a "text" variable inside it is left as written.
class TITextVariable : public TITextVariableBase {
  QB_CLASS(TITextVariable, TITextVariableBase)
 public:
  bool CanGetValue(const std::string& Name, IVariableInfo* Info) override;
  void DoGetValue(const std::string& N, IVariableInfo* Info, std::string& Value) override;

 protected:
  void AddNames(TStringList& Names) override;
};

QB_VARIABLE_BASE(TIKeywordsVariableBase)
QB_VARIABLE_CLASS(TIKeywordsVariable, TIKeywordsVariableBase)

QB_VARIABLE_BASE(TTreeItemPathVariableBase)
QB_VARIABLE_CLASS(TTreeItemPathVariable, TTreeItemPathVariableBase)

// Base of the capture, comment and all-EXIF variables (needs IMetaData).
QB_VARIABLE_BASE(TExifVariable)
QB_VARIABLE_CLASS(TExifCaptureYearVariable, TExifVariable)
QB_VARIABLE_CLASS(TExifCaptureMonthVariable, TExifVariable)
QB_VARIABLE_CLASS(TExifCaptureDayVariable, TExifVariable)
QB_VARIABLE_CLASS(TExifCaptureHourVariable, TExifVariable)
QB_VARIABLE_CLASS(TExifCaptureMinuteVariable, TExifVariable)
QB_VARIABLE_CLASS(TExifCaptureSecondVariable, TExifVariable)
QB_VARIABLE_CLASS(TExifCaptureDateVariable, TExifVariable)
QB_VARIABLE_CLASS(TExifCaptureTimeVariable, TExifVariable)
QB_VARIABLE_CLASS(TExifCommentVariable, TExifVariable)
QB_VARIABLE_CLASS(TAllEXIFVariable, TExifVariable)

QB_VARIABLE_BASE(TMetaDataVariable)
QB_VARIABLE_CLASS(TImageCommentVariable, TMetaDataVariable)
QB_VARIABLE_CLASS(TAllIPTCVariable, TMetaDataVariable)

QB_VARIABLE_CLASS(TCurrentDateVariable, TVariable)
QB_VARIABLE_CLASS(TCurrentTimeVariable, TVariable)

// Base of the five file variables (needs IFilename).
QB_VARIABLE_BASE(TIFilenameVariable)
QB_VARIABLE_CLASS(TFilenameVariable, TIFilenameVariable)
QB_VARIABLE_CLASS(TFileExtensionVariable, TIFilenameVariable)
QB_VARIABLE_CLASS(TFileNameWithoutExtensionVariable, TIFilenameVariable)
QB_VARIABLE_CLASS(TFiledateVariable, TIFilenameVariable)
QB_VARIABLE_CLASS(TFilePathVariable, TIFilenameVariable)

// Base of the application variables: IApplicationInfo from the information list, else from
// the interface factory.
class TApplicationInfoVariable : public TVariable {
  QB_CLASS(TApplicationInfoVariable, TVariable)
 protected:
  static Ref<IApplicationInfo> ApplicationInfo(IVariableInfo* Info);
};
QB_VARIABLE_CLASS(TApplicationInfoCreatorAppVariable, TApplicationInfoVariable)
QB_VARIABLE_CLASS(TApplicationInfoCreatorAppUrlVariable, TApplicationInfoVariable)
QB_VARIABLE_CLASS(TApplicationInfoAppNameVariable, TApplicationInfoVariable)
QB_VARIABLE_CLASS(TApplicationInfoAppVersionVariable, TApplicationInfoVariable)
QB_VARIABLE_CLASS(TApplicationInfoAppCopyrightVariable, TApplicationInfoVariable)

// Base of the four document variables (needs IDocumentInfo).
QB_VARIABLE_BASE(TIDocumentMetaDataVariable)
QB_VARIABLE_CLASS(TDocumentTitleVariable, TIDocumentMetaDataVariable)
QB_VARIABLE_CLASS(TDocumentDescriptionVariable, TIDocumentMetaDataVariable)
QB_VARIABLE_CLASS(TDocumentAuthorVariable, TIDocumentMetaDataVariable)
QB_VARIABLE_CLASS(TDocumentCopyrightVariable, TIDocumentMetaDataVariable)

#undef QB_VARIABLE_CLASS
#undef QB_VARIABLE_BASE

// Registers one instance of every variable class above, in table order, into List.
void RegisterSlideShowObjectVariables(IVariableList* List);

// Queues the registration into the interface factory's registry (nothing happens when none is
// registered) for the end of start-up.
extern Unit SlideShowObjectVariablesUnit;

}  // namespace qb
