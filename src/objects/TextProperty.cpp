/*
 * Stores, loads and compares an object's text through the IText that its controller offers, and
 * turns a property change into a change report of the object. Saving and loading both run the base
 * class's part first and then handle one sub-chunk with the text in UTF-16, so the two must stay
 * mirror images. A failing stream comes back as false, not as an exception.
 */
#include "objects/TextProperty.h"

#include "core/TextCodec.h"
#include "core/TextHelpers.h"
#include "document/SlideShow.h"

namespace qb {

Ref<IGUIDList> TTextProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TContainedProperty::GetPropertySheets();
  list->Add(TextSheetGUID);
  return list;
}

Ref<IText> TTextProperty::TextOf() const { return Query<IText>(Controller()); }

bool TTextProperty::SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) {
  bool open = false;
  try {
    if (!TContainedProperty::SaveToStream(Stream, Header)) return false;
    Ref<IText> text = TextOf();
    Stream->BeginSubChunk(0);
    open = true;
    Stream->WriteWidestring(Utf8ToUtf16(text ? text->GetText() : std::string()));
    // Cleared before the call: if EndSubChunk itself throws, the handler must not close the same
    // sub-chunk twice.
    open = false;
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    if (open) try {
        Stream->EndSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    return false;
  }
}

bool TTextProperty::LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) {
  bool open = false;
  try {
    if (!TContainedProperty::LoadFromStream(Stream, Header)) return false;
    Stream->BeginReadSubChunk();
    open = true;
    const std::string value = Utf16ToUtf8(Stream->ReadWidestring());
    if (Ref<IText> text = TextOf()) text->SetText(value);
    open = false;
    Stream->SkipSubChunk();
    return true;
  } catch (const Exception&) {
    if (open) try {
        Stream->SkipSubChunk();
      } catch (const Exception&) {
        // The record has failed already; closing it is only tidying up.
      }
    return false;
  }
}

bool TTextProperty::Equals(IInterface* Obj) {
  Ref<IText> other = Query<IText>(Obj);
  Ref<IText> own = TextOf();
  // False as soon as either side offers no IText, even if both lack it.
  return other && own && other->GetText() == own->GetText();
}

void TSlideShowTextProperty::Changed(void* /*EventData*/, IInterface* /*Sender*/) {
  // A controller that is not a slide show object behind its ISelf reports nothing.
  Ref<ISelf> self = Query<ISelf>(Controller());
  if (auto* object = self ? dynamic_cast<TSlideShowObject*>(self->Self()) : nullptr)
    object->Change(UpdateItemMoreSet(uimTextChanged), object);
}

}  // namespace qb
