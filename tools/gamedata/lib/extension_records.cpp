/*
 * Reads extension packages from JSON source files and writes them as the EXTN chunk. Reading goes
 * from directory to file to package, and the nested readers for files, functions and options share
 * one error string, so a fault deep inside stops the loops above it. A package joins the caller's
 * list only once it has parsed and its function ids have proved unique. Writing takes the finished
 * records and lays out offset tables ahead of the records they point to, using labels that the
 * builder resolves later.
 */
#include "extension_records.h"

#include <json-c/json.h>

#include <fstream>
#include <set>
#include <sstream>

#include "core/runtime/text_utils.h"
#include "json_source.h"

namespace gamedata {

namespace {

// An empty text becomes a no-text field instead of a reference to an interned string. Option
// values do not pass through here, so they are written as strings even when empty.
void TextOrNone(ChunkWriter& chunk, const std::string& text) {
    if (text.empty()) {
        chunk.NoString();
    } else {
        chunk.String(text);
    }
}

std::string Base64(const std::string& text) {
    const int count = static_cast<int>(text.size());
    // The buffer is one byte longer than the encoded length, and that last byte is cut off again
    // below. With an encoded length of 4 the buffer holds 5 bytes and the result 4.
    std::string out(static_cast<size_t>(Base64_EncodedLength(count)) + 1, '\0');
    Base64_EncodeBuffer(text.data(), count, out.data(), static_cast<int>(out.size()));
    out.resize(out.size() - 1);
    return out;
}

// Reads "text" or "number" into kind 1 or 2.
bool ReadKind(JsonObjectReader& r, std::string_view text, const std::string& path, int32_t* kind) {
    if (text == "text") {
        *kind = 1;
    } else if (std::string_view(text) == "number") {
        *kind = 2;
    } else {
        // *kind keeps its earlier value here. The failure goes to the caller's reader, under the
        // path of the offending item.
        r.Fail(path, "expected \"text\" or \"number\"");
        return false;
    }
    return true;
}

// Fields absent from the JSON keep the defaults of the record, so a function without "call_kind"
// or "result" keeps call kind 11 and result kind 2.
void ReadFunction(json_object* object, const std::string& fileName, const std::string& path,
                  ExtensionFunctionRecord* function, std::string* error) {
    JsonObjectReader r(object, fileName, path, error);
    r.AllowOnly({"name", "external", "id", "call_kind", "arguments", "result"});
    r.String("name", &function->name, true);
    // This has to follow the read of "name", because the fallback copies whatever name has been
    // read by then.
    if (!r.String("external", &function->externalName, false)) function->externalName = function->name;
    uint64_t value = 0;
    if (r.Unsigned("id", 65535, &value, true)) function->id = static_cast<int32_t>(value);
    if (r.Unsigned("call_kind", INT32_MAX, &value, false)) function->callKind = static_cast<int32_t>(value);
    if (json_object* arguments = r.Array("arguments", false)) {
        const size_t count = json_object_array_length(arguments);
        if (count > 16) r.Fail(r.PathOf("arguments"), "a function takes at most 16 arguments");
        for (size_t i = 0; i < count && r.Ok(); ++i) {
            int32_t kind = 2;
            json_object* item = json_object_array_get_idx(arguments, i);
            // An item that is not a JSON string is replaced by empty text, which ReadKind rejects,
            // so a wrong type and a wrong word give the same message.
            const char* text = json_object_is_type(item, json_type_string) ? json_object_get_string(item) : "";
            if (ReadKind(r, text, r.PathOf("arguments", i), &kind)) {
                function->argKinds.push_back(kind);
            }
        }
        // Up to four arguments may mix kinds; from five on, each must be a number. One text and
        // three numbers pass, but one more number makes the leading text an error.
        if (r.Ok() && count > 4) {
            for (int32_t kind : function->argKinds) {
                if (kind == 1) r.Fail(r.PathOf("arguments"), "more than 4 arguments must all be numbers");
            }
        }
    }
    std::string result;
    if (r.String("result", &result, false)) ReadKind(r, result, r.PathOf("result"), &function->resultKind);
    // A name that is present but empty gets past the read above, so it is caught here, and only
    // when nothing failed earlier.
    if (r.Ok() && function->name.empty()) r.Fail(path, "a function needs a name");
}

void ReadFile(json_object* object, const std::string& fileName, const std::string& path, ExtensionFileRecord* file,
              std::string* error) {
    JsonObjectReader r(object, fileName, path, error);
    r.AllowOnly({"name", "kind", "init", "final", "functions"});
    r.String("name", &file->fileName, true);
    uint64_t value = 0;
    if (r.Unsigned("kind", INT32_MAX, &value, false)) file->kind = static_cast<int32_t>(value);
    r.String("init", &file->initName, false);
    r.String("final", &file->finalName, false);
    if (json_object* functions = r.Array("functions", false)) {
        const size_t count = json_object_array_length(functions);
        // ReadFunction returns nothing; it leaves its failure in *error, the string this reader
        // was also given. A half-read function may still be appended, which does no harm because
        // SourceTree_ParseExtension drops the whole package on failure.
        for (size_t i = 0; i < count && r.Ok(); ++i) {
            ExtensionFunctionRecord function;
            ReadFunction(json_object_array_get_idx(functions, i), fileName, r.PathOf("functions", i), &function,
                         error);
            file->functions.push_back(std::move(function));
        }
    }
    if (r.Ok() && file->fileName.empty()) r.Fail(path, "a file needs a name");
}

void ReadOption(json_object* object, const std::string& fileName, const std::string& path,
                ExtensionOptionRecord* option, std::string* error) {
    JsonObjectReader r(object, fileName, path, error);
    r.AllowOnly({"name", "type", "value"});
    r.String("name", &option->name, true);
    std::string type;
    r.String("type", &type, true);
    r.String("value", &option->value, true);
    // Stopping here keeps a missing or malformed "type" from also being reported as an unknown
    // type word.
    if (!r.Ok()) return;
    if (type == "bool") {
        option->type = 0;
    } else if (type == "number") {
        option->type = 1;
    } else if (type == "text") {
        option->type = 2;
    } else {
        r.Fail(r.PathOf("type"), "expected \"bool\", \"number\" or \"text\"");
    }
    if (r.Ok() && option->name.empty()) r.Fail(path, "an option needs a name");
}

}  // namespace

void WriteExtensions(GameDataBuilder& builder, const std::vector<ExtensionPackageRecord>& packages) {
    ChunkWriter& chunk = builder.Chunk("EXTN");
    std::vector<Label> packageLabels;
    chunk.U32(static_cast<uint32_t>(packages.size()));
    // Each Ref writes a zero word and notes the label; the real offset is filled in when the
    // builder lays out the file. The table must be complete before the first record, since readers
    // expect the offsets side by side after the count.
    for (size_t i = 0; i < packages.size(); ++i) {
        packageLabels.push_back(chunk.NewLabel());
        chunk.Ref(packageLabels.back());
    }
    for (size_t p = 0; p < packages.size(); ++p) {
        const ExtensionPackageRecord& package = packages[p];
        chunk.Align4();
        chunk.Place(packageLabels[p]);
        TextOrNone(chunk, package.origin);
        TextOrNone(chunk, package.name);
        TextOrNone(chunk, package.label);
        // The option list comes after all the file and function records, so its position is
        // unknown at this point and needs a label.
        const Label fileList = chunk.NewLabel();
        const Label optionList = chunk.NewLabel();
        chunk.Ref(fileList);
        chunk.Ref(optionList);

        std::vector<Label> fileLabels(package.files.size());
        chunk.Place(fileList);
        chunk.U32(static_cast<uint32_t>(package.files.size()));
        // All offsets are written before any file record. Writing a record inside this loop would
        // split the table.
        for (Label& label : fileLabels) {
            label = chunk.NewLabel();
            chunk.Ref(label);
        }
        for (size_t f = 0; f < package.files.size(); ++f) {
            const ExtensionFileRecord& file = package.files[f];
            chunk.Place(fileLabels[f]);
            TextOrNone(chunk, file.fileName);
            // The finalisation name goes before the initialisation name, the reverse of the struct
            // and JSON order. Both are plain text fields, so swapping them would go unnoticed here
            // and exchange the two in the file.
            TextOrNone(chunk, file.finalName);
            TextOrNone(chunk, file.initName);
            chunk.I32(file.kind);
            // The function count and its offset table sit inside the file record itself, unlike
            // the file and option lists, which the package reaches through offsets.
            chunk.U32(static_cast<uint32_t>(file.functions.size()));
            std::vector<Label> functionLabels(file.functions.size());
            for (Label& label : functionLabels) {
                label = chunk.NewLabel();
                chunk.Ref(label);
            }
            for (size_t n = 0; n < file.functions.size(); ++n) {
                const ExtensionFunctionRecord& function = file.functions[n];
                chunk.Place(functionLabels[n]);
                TextOrNone(chunk, function.name);
                chunk.I32(function.id);
                chunk.I32(function.callKind);
                chunk.I32(function.resultKind);
                TextOrNone(chunk, function.externalName);
                // The count is taken from argKinds, so it cannot disagree with the number of kinds
                // that follow.
                chunk.U32(static_cast<uint32_t>(function.argKinds.size()));
                for (int32_t kind : function.argKinds) chunk.I32(kind);
            }
        }

        std::vector<Label> optionLabels(package.options.size());
        chunk.Place(optionList);
        chunk.U32(static_cast<uint32_t>(package.options.size()));
        for (Label& label : optionLabels) {
            label = chunk.NewLabel();
            chunk.Ref(label);
        }
        for (size_t o = 0; o < package.options.size(); ++o) {
            const ExtensionOptionRecord& option = package.options[o];
            chunk.Place(optionLabels[o]);
            TextOrNone(chunk, option.name);
            // Base64 text holds no zero byte, so a value containing one still passes the builder's
            // check on interned strings.
            chunk.String(Base64(option.value));
            chunk.I32(option.type);
        }
    }
}

bool SourceTree_ParseExtension(std::string_view text, const std::string& fileName, const std::string& name,
                               std::vector<ExtensionPackageRecord>* packages, std::string* error) {
    // A message left from an earlier call would otherwise mix with this one, as all the readers
    // below write to the same string.
    error->clear();
    JsonPtr root;
    if (!Json_Parse(text, fileName, &root, error)) return false;
    JsonObjectReader r(root.get(), fileName, "", error);
    // "name" is not an accepted key, because the package name comes from the caller.
    r.AllowOnly({"origin", "label", "files", "options"});
    ExtensionPackageRecord package;
    package.name = name;
    r.String("origin", &package.origin, false);
    r.String("label", &package.label, false);
    if (json_object* files = r.Array("files", false)) {
        for (size_t i = 0; i < json_object_array_length(files) && r.Ok(); ++i) {
            ExtensionFileRecord file;
            ReadFile(json_object_array_get_idx(files, i), fileName, r.PathOf("files", i), &file, error);
            package.files.push_back(std::move(file));
        }
    }
    if (json_object* options = r.Array("options", false)) {
        for (size_t i = 0; i < json_object_array_length(options) && r.Ok(); ++i) {
            ExtensionOptionRecord option;
            ReadOption(json_object_array_get_idx(options, i), fileName, r.PathOf("options", i), &option, error);
            package.options.push_back(std::move(option));
        }
    }
    // Up to this point *packages is untouched, so a bad file adds nothing to it.
    if (!r.Ok()) return false;
    // The set starts with the ids of the packages already accepted, then takes the new ones one by
    // one, so a single test finds clashes both within this package and with earlier ones. If an
    // earlier package holds 5 and this one has 6 and 5, then 6 goes in and 5 is refused.
    std::set<int32_t> ids;
    for (const ExtensionPackageRecord& other : *packages) {
        for (const ExtensionFileRecord& file : other.files) {
            for (const ExtensionFunctionRecord& function : file.functions) ids.insert(function.id);
        }
    }
    for (const ExtensionFileRecord& file : package.files) {
        for (const ExtensionFunctionRecord& function : file.functions) {
            if (!ids.insert(function.id).second) {
                *error = fileName + ": function '" + function.name + "' reuses extension id " +
                         std::to_string(function.id);
                return false;
            }
        }
    }
    packages->push_back(std::move(package));
    return true;
}

bool SourceTree_ReadExtensions(const std::string& root, std::vector<ExtensionPackageRecord>* packages,
                               std::string* error) {
    // The first bad file ends the walk, but packages from the files before it stay in *packages.
    for (const auto& path : Json_FilesOf(std::filesystem::path(root) / "extensions")) {
        std::ifstream stream(path, std::ios::binary);
        if (!stream) {
            *error = path.string() + ": cannot open the file";
            return false;
        }
        std::stringstream text;
        text << stream.rdbuf();
        // The stem drops only the last extension, so "scores.json" gives the package "scores" and
        // "scores.v2.json" gives "scores.v2".
        if (!SourceTree_ParseExtension(text.str(), path.string(), path.stem().string(), packages, error)) return false;
    }
    return true;
}

}  // namespace gamedata
