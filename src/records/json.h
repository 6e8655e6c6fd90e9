#pragma once
// JSON forms of the records, and the strict reading helpers shared by every reader of outside
// JSON (plans, reel files, cloud answers).
//
// Writing emits every key. Reading requires every key with a value of the right kind: a missing
// key, a null or a wrong kind fails the whole read with a Failure naming the place; keys the
// record does not know are ignored. Integers are signed 64-bit; numbers are 64-bit floats (an
// integer is also a number).
//
// A plan's music is the one optional key: a plan cut to music carries, beside "ratio" and
// "shots", "music": {"start": seconds into the music where the movie starts (written to the
// millisecond), "mix": "原声", "平衡" or "音乐"}; a plan without music has no such key. When the
// key is there it is read as strictly as the rest ("数据格式错误：plan.music…").

#include <nlohmann/json.hpp>
#include <string>

#include "records/records.h"

namespace lumo {

using Json = nlohmann::json;

Json toJson(const Info& info);
Json toJson(const Observation& observation);
Json toJson(const Shot& shot);
Json toJson(const Plan& plan);

// The same forms with the keys in the records' declaration order, for wire texts that keep it.
using OrderedJson = nlohmann::ordered_json;
OrderedJson orderedJson(const Info& info);
OrderedJson orderedJson(const Shot& shot);
OrderedJson orderedJson(const Plan& plan);

// `where` names the value in error messages, e.g. "shots[2]".
Info infoFromJson(const Json& value, const std::string& where = "info");
Observation observationFromJson(const Json& value, const std::string& where = "observation");
Shot shotFromJson(const Json& value, const std::string& where = "shot");
Plan planFromJson(const Json& value, const std::string& where = "plan");

// Parses JSON text; a syntax error fails with a Failure that names `what` (e.g. the file).
Json parseJson(const std::string& text, const std::string& what);

// `bytes` as well-formed UTF-8: every byte that does not belong to a well-formed sequence (a file
// name in another encoding, say) becomes U+FFFD, so that it can be written as a JSON string.
std::string validUtf8(const std::string& bytes);

// Reads a whole file as text (a regular file of at most 64 MB); a missing, unreadable or other
// file fails with a Failure naming it and the system's reason ("无法读取文件 X：Permission denied").
std::string readTextFile(const std::string& path);

namespace json {

// Each returns the value of `key` in `object` (which must be an object), or fails naming
// `where`.`key` when the key is missing, null or of another kind.
const Json& requireObject(const Json& value, const std::string& where);
int64_t requireInt(const Json& object, const char* key, const std::string& where);
double requireNumber(const Json& object, const char* key, const std::string& where);
bool requireBool(const Json& object, const char* key, const std::string& where);
std::string requireString(const Json& object, const char* key, const std::string& where);
const Json& requireArray(const Json& object, const char* key, const std::string& where);

// The same checks on a bare value (an array element, say).
int64_t asInt(const Json& value, const std::string& where);

// Fails with the reading failure for `where`: "数据格式错误：" + where + detail + "。".
[[noreturn]] void fail(const std::string& where, const std::string& detail);

}  // namespace json
}  // namespace lumo
