// The one reading of the final file that every signed revision is compared with: its objects,
// what its catalog shows, the bodies a rebuilding reader takes, each found once.

#include "pdf/revision_changes.h"

#include "pdf/revision_comparison.h"

namespace pdf::detail {

// The QPDF object is used by reference and must outlive this one. updates is built from sections,
// so sections has to be declared first in the class.
LatestRevision::Impl::Impl(QPDF& latest, std::span<const std::uint8_t> bytes)
    : qpdf(latest), table(latest.getXRefTable()), sections(bytes, latest), updates(bytes, sections) {}

// The revision is not part of the cache key: whichever revision asks first fills the entry, so one
// object at one place must read the same for all of them.
Body& LatestRevision::Impl::bodyAt(QPDFObjGen og, const Place& place, const RevisionTable& revision) {
    auto found = bodies_.find({og, place});
    if (found != bodies_.end())
        return found->second;
    Body body;
    // A place of type 0 holds no object and keeps an empty body. Otherwise the raw bytes are
    // scanned first, and the object is parsed through objectAt only when the scan gives nothing.
    if (place.type != 0) {
        if (auto scanned = Body::scanned(sections.bodyBytes(place, og, revision)))
            body = std::move(*scanned);
        else
            body = Body(objectAt(og, place, revision).value);
    }
    return bodies_.emplace(std::pair(og, place), std::move(body)).first->second;
}

RawObject LatestRevision::Impl::objectAt(QPDFObjGen og, const Place& place, const RevisionTable& revision) {
    auto found = objects_.find({og, place});
    if (found == objects_.end())
        found = objects_.emplace(std::pair(og, place), sections.objectAt(place, og, revision)).first;
    return found->second;
}

// The key holds only the object and its earlier place, so before must be the object at that place
// and after its value in the final file on every call.
const LatestRevision::Impl::Difference& LatestRevision::Impl::difference(QPDFObjGen og, const Place& place,
                                                                         const RawObject& before,
                                                                         QPDFObjectHandle after) {
    auto found = differences_.find({og, place});
    if (found != differences_.end())
        return found->second;
    Difference d;
    QPDFObjectHandle value = before.value;
    const bool stream = before.data.has_value();
    // Only this branch fills keys. When same is false and keys is empty, the two were not both
    // plain dictionaries.
    if (!stream && !after.isStream() && value.isDictionary() && after.isDictionary()) {
        // Two dictionaries read alike when no key's value differs.
        d.keys = changedKeys(value, after);
        d.same = d.keys.empty();
    } else if (value.isArray() && after.isArray() && value.getArrayNItems() != after.getArrayNItems()) {
        // Arrays of, say, 3 and 4 items differ without their text being built.
        d.same = false;
    } else {
        // The cheap tests come first and the stream data last. before.data is read only when the
        // earlier object is a stream.
        d.same = stream == after.isStream() && bodyText(value, stream) == bodyText(after) &&
                 (!stream || sameStreamData(*before.data, after));
    }
    return differences_.emplace(std::pair(og, place), std::move(d)).first->second;
}

// Drops only what was judged under the listed signatures. Parsed objects, bodies and differences
// stay, and no entry of bodies_ is erased, because each Final may point at one.
void LatestRevision::Impl::forgetVerdicts() {
    for (auto& [key, body] : bodies_)
        body.verdicts.clear();
    addedEntries.clear();
    ownChanges.clear();
    growths.clear();
}

LatestRevision::Impl::Final& LatestRevision::Impl::finalOf(QPDFObjGen og) {
    auto [found, fresh] = finals_.emplace(og);
    if (fresh) {
        Final f;
        const auto entry = table.find(og);
        f.held = entry != table.end() && entry->second.getType() != 0;
        f.place = placeIn(table, og);
        const RevisionTable& now = sections.latest();
        // qpdf's own table and the sections read from the bytes can place an object differently;
        // this records whether they match.
        f.agrees = f.place == now.placeOf(og);
        f.numberNewest = now.newestOf(og.getObj());
        f.placeNewest = f.numberNewest;
        // A type 2 entry keeps the number of its object stream in offset, so the object's place
        // also depends on that stream's entry. The smaller index wins: 3 for the object and 1 for
        // its stream give 1. The range test keeps the cast to int exact.
        if (const auto e = now.entryOf(og); e && e->type == 2 && e->offset <= INT32_MAX) {
            const auto streamNewest = now.newestOf(static_cast<int>(e->offset));
            f.placeNewest = streamNewest ? std::min(*f.placeNewest, *streamNewest) : std::optional<std::size_t>();
        }
        *found = f;
    }
    return *found;
}

Body& LatestRevision::Impl::body(QPDFObjGen og) {
    Final& now = finalOf(og);
    // The pointer leads into bodies_, so entries there must keep their address as others are
    // added.
    if (!now.body)
        now.body = &bodyAt(og, now.place, sections.latest());
    return *now.body;
}

const std::set<QPDFObjGen>& LatestRevision::Impl::shown() {
    if (!shown_) {
        shown_.emplace();
        QPDFObjectHandle root = qpdf.getRoot();
        std::optional<Body> direct;
        // A direct catalog has no number to cache it under, so its body lives in the local
        // optional for the length of the walk.
        Body& start = root.isIndirect() ? body(root.getObjGen()) : direct.emplace(root);
        // The walk starts from the catalog's body, not its number, so the number is put in by
        // hand.
        if (root.isIndirect())
            shown_->insert(root.getObjGen());
        walkFrom(
            start, true, [this](QPDFObjGen og) -> Body& { return body(og); },
            [this](QPDFObjGen og) { return shown_->insert(og).second; });
    }
    return *shown_;
}

bool LatestRevision::Impl::shownNumber(int number) {
    if (!shownNumbers_) {
        // Every number is stored with generation 0, so a shown object 12 3 answers for 12 whatever
        // the generation.
        shownNumbers_.emplace();
        for (const QPDFObjGen og : shown())
            shownNumbers_->insert(QPDFObjGen(og.getObj(), 0));
    }
    return shownNumbers_->contains(QPDFObjGen(number, 0));
}

const std::map<int, std::int64_t>& LatestRevision::Impl::unlisted() {
    if (!unlisted_) {
        unlisted_.emplace();
        const RevisionTable& now = sections.latest();
        for (const auto& [number, offset] : sections.lastBodies()) {
            // The last body of an object in the bytes is the one the entries give, or one before
            // the object stream that now holds it.
            const auto place = now.offsetOf(number);
            // With the entry at 900, a last body at 1500 is kept and one at 400 is not. A number
            // without any place is kept too.
            if (!place || offset > *place)
                unlisted_->emplace(number, offset);
        }
    }
    return *unlisted_;
}

const std::vector<std::pair<QPDFObjGen, std::int64_t>>& LatestRevision::Impl::repeatedKeys() {
    if (!repeatedKeys_) {
        repeatedKeys_.emplace();
        for (const QPDFObjGen og : shown())
            if (body(og).repeatsAKey())
                repeatedKeys_->emplace_back(og, finalOf(og).place.offset);
    }
    return *repeatedKeys_;
}

LatestRevision::LatestRevision(QPDF& latest, std::span<const std::uint8_t> bytes)
    : impl_(std::make_unique<Impl>(latest, bytes)) {}
// Defined here because unique_ptr needs the complete Impl to delete it.
LatestRevision::~LatestRevision() = default;

const RevisionTable& LatestRevision::table(std::uint64_t end) { return impl_->sections.revision(end); }

std::optional<std::string> LatestRevision::changeAfterRevision(std::uint64_t revisionEnd,
                                                               const std::vector<ListedSignature>& listed) {
    // Verdicts kept under other listed signatures do not hold.
    if (listed != impl_->listed) {
        impl_->listed = listed;
        impl_->listedEnds.clear();
        for (const ListedSignature& signature : listed)
            impl_->listedEnds.emplace(QPDFObjGen(signature.field.number, signature.field.generation),
                                      signature.signedEnd);
        // Must come before the comparison runs, since that reads and fills the same caches.
        impl_->forgetVerdicts();
    }
    try {
        // Read ahead of the comparison so that a failure in the signed revision gets its own
        // message. Either failure is returned as text, not thrown.
        impl_->sections.revision(revisionEnd);
    } catch (const std::exception& e) {
        return std::string("the signed revision cannot be read: ") + e.what();
    }
    try {
        return Comparison(*impl_, revisionEnd, listed).run();
    } catch (const std::exception& e) {
        return std::string("the later updates cannot be read: ") + e.what();
    }
}

}  // namespace pdf::detail
