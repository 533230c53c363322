#include "pdf/shared_bodies.h"

#include "pdf/pdf_objects.h"

#include <algorithm>
#include <exception>

namespace pdf::detail {

namespace {

// Every object a body names, null or not, through its direct parts (and a stream's dictionary).
std::vector<QPDFObjGen> namedIn(QPDFObjectHandle node) {
    std::vector<QPDFObjGen> found;
    std::vector<QPDFObjectHandle> parts{node.isStream() ? node.getDict() : node};
    while (!parts.empty()) {
        QPDFObjectHandle part = parts.back();
        parts.pop_back();
        const auto follow = [&](QPDFObjectHandle value) {
            if (value.isIndirect())
                found.push_back(value.getObjGen());
            else if (value.isDictionary() || value.isArray())
                parts.push_back(value);
        };
        if (part.isDictionary()) {
            for (const auto& [key, value] : part.getDictAsMap())
                follow(value);
        } else if (part.isArray()) {
            for (const auto& item : part.getArrayAsVector())
                follow(item);
        }
    }
    return found;
}

TreeNode treeNodeOf(QPDFObjectHandle node) {
    TreeNode tree;
    tree.dictionary = node.isDictionary();
    if (!tree.dictionary)
        return tree;
    QPDFObjectHandle kids = node.getKey("/Kids");
    tree.page = nameValue(node.getKey("/Type")) == "Page";
    if (kids.isArray()) {
        tree.kids.emplace();
        for (auto kid : kids.aitems())
            if (kid.isIndirect())
                tree.kids->push_back(kid.getObjGen());
    }
    if (QPDFObjectHandle annots = node.getKey("/Annots"); annots.isIndirect())
        tree.annotations = annots.getObjGen();
    return tree;
}

}  // namespace

Place placeIn(const XrefTable& table, QPDFObjGen og) {
    const auto found = table.find(og);
    if (found == table.end())
        return {};
    const QPDFXRefEntry& entry = found->second;
    if (entry.getType() == 1)
        return {1, entry.getOffset(), 0, 0};
    if (entry.getType() != 2)
        return {};
    const auto stream = table.find(QPDFObjGen(entry.getObjStreamNumber(), 0));
    if (stream == table.end() || stream->second.getType() != 1)
        return {};
    return {2, stream->second.getOffset(), entry.getObjStreamNumber(), entry.getObjStreamIndex()};
}

Body::Body(QPDFObjectHandle object) : object(object) {
    parts.push_back({object.isStream() ? object.getDict() : object, std::nullopt});
}

const std::vector<Step>& Body::steps(std::size_t i) {
    if (!parts[i].steps) {
        std::vector<Step> steps;
        QPDFObjectHandle node = parts[i].node;
        // Numbers, names and strings lead nowhere. qpdf's item iteration passes over an entry
        // whose object reads as null, which is just where a later update may have taken away
        // what the revision showed: the entries are read as the dictionary holds them.
        const auto follow = [&](QPDFObjectHandle value, bool dss) {
            if (value.isIndirect()) {
                steps.push_back({value.getObjGen(), -1, dss});
            } else if (value.isDictionary() || value.isArray()) {
                steps.push_back({QPDFObjGen(), static_cast<int>(parts.size()), dss});
                parts.push_back({value, std::nullopt});
            }
        };
        if (node.isDictionary()) {
            for (auto& [key, value] : node.getDictAsMap()) {
                // A reference is followed unresolved: resolving it here would make every revision
                // parse again what the shared bodies already hold (a font of many widths, say).
                if (!value.isIndirect() && value.isNull())
                    continue;
                follow(value, i == 0 && key == "/DSS");
            }
        } else if (node.isArray()) {
            for (const auto& item : node.getArrayAsVector())
                follow(item, false);
        }
        parts[i].steps = std::move(steps);
    }
    return *parts[i].steps;
}

const TreeNode& Body::tree() {
    if (!treeNode)
        treeNode = treeNodeOf(object);
    return *treeNode;
}

bool Body::read() const {
    return std::all_of(parts.begin(), parts.end(), [](const Part& p) { return p.steps.has_value(); });
}

void Body::keep(QPDF& revision, const XrefTable& table, std::uint64_t end, Place place) {
    readEnd = end;
    tree();
    // A field type, if any, of its own rather than its parent's.
    ownFieldType =
        !object.isDictionary() || nameValue(object.getKey("/FT")) || !object.getKey("/Parent").isDictionary();
    if (!ownFieldType)
        verdicts.erase(Role::other);
    std::vector<QPDFObjGen> named = namedIn(object);
    if (place.type == 2) {
        // Read out of its object stream, which must read alike too.
        named.emplace_back(place.stream, 0);
        const auto fromStream = namedIn(revision.getObject(QPDFObjGen(place.stream, 0)));
        named.insert(named.end(), fromStream.begin(), fromStream.end());
    }
    for (const QPDFObjGen og : named)
        context.emplace_back(og, placeIn(table, og));
    object = QPDFObjectHandle();
    for (Part& part : parts)
        part.node = QPDFObjectHandle();
}

Body* SharedBodies::find(QPDFObjGen og, const XrefTable& table, std::uint64_t end) {
    const Place place = placeIn(table, og);
    if (place.type == 0)
        return nullptr;
    const auto kept = kept_.find({og, place});
    if (kept == kept_.end() || kept->second.readEnd > end)
        return nullptr;
    const auto& context = kept->second.context;
    const bool agrees = std::all_of(context.begin(), context.end(),
                                    [&](const auto& named) { return placeIn(table, named.first) == named.second; });
    return agrees ? &kept->second : nullptr;
}

void SharedBodies::keep(std::map<QPDFObjGen, Body>& own, QPDF& revision, const XrefTable& table, std::uint64_t end) {
    for (auto& [og, body] : own) {
        const Place place = placeIn(table, og);
        if (place.type == 0 || !body.read() || revision.anyWarnings())
            continue;
        try {
            body.keep(revision, table, end, place);
        } catch (const std::exception&) {
            continue;  // what cannot be kept is read again
        }
        const auto kept = kept_.find({og, place});
        if (!revision.anyWarnings() && (kept == kept_.end() || kept->second.readEnd > end))
            kept_.insert_or_assign({og, place}, std::move(body));
    }
}

void SharedBodies::forgetVerdicts() {
    for (auto& [key, body] : kept_)
        body.verdicts.clear();
}

}  // namespace pdf::detail
