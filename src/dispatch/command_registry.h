// The commands that have a body: each area adds its own from src/commands/<area>.cpp with one
// register_<area>_commands(CommandRegistry&), and the dispatcher looks names up here. Filled once
// at start on one thread, then immutable and read from any thread.
//
// A command is a name from the command list, the pool it runs on and its wrapper. The wrapper
// reads its arguments from a CommandContext and calls the body; it returns CommandResult<E>,
// where E is how the body fails: std::string (one Korean sentence) for plain commands, the AI
// error value for AI commands. Argument and state errors are CallErrors, always sent as a plain
// sentence. The reply is built from the result type alone, so a command can never answer in two
// failure forms.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <nlohmann/json.hpp>
#include <optional>
#include <source_location>
#include <span>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "dispatch/command_environment.h"
#include "dispatch/command_names.h"
#include "json/json_read.h"
#include "json/json_text.h"
#include "json/json_write.h"
#include "util/result.h"

namespace mireudam::dispatch {

struct CommandCall;

// Where a body runs. Fast: bodies that only touch the store. Long: bodies that wait on an AI
// tool or the network; the pool grows with demand, so long jobs never hold up the others.
// Blocking: file and OCR work. Office: whole workbooks read into memory, at most two at a
// time (the others wait their turn), the memory given back after each.
enum class Pool { kFast, kLong, kBlocking, kOffice };

// The answer to one call as the page receives it: resolved with a value or rejected with an
// error value, both as compact JSON text. Immutable.
class CommandReply {
 public:
  static CommandReply resolved(std::string json_text) { return {true, std::move(json_text)}; }
  static CommandReply rejected(std::string json_text) { return {false, std::move(json_text)}; }
  // Rejected with one sentence, sent as a JSON string.
  static CommandReply rejected_sentence(std::string_view sentence);
  // Rejected by the permission table before any body ran; the bridge answers it with 403.
  static CommandReply refused(std::string_view sentence) {
    CommandReply reply = rejected_sentence(sentence);
    reply.refused_ = true;
    return reply;
  }
  // Resolved with raw bytes that the page receives as they are, not as JSON (material_range).
  static CommandReply resolved_bytes(std::string bytes) {
    CommandReply reply(true, std::move(bytes));
    reply.bytes_ = true;
    return reply;
  }

  bool ok() const { return ok_; }
  // The JSON text, or the raw bytes when is_bytes().
  const std::string& json() const { return json_; }
  // The same text moved out, for the one reader that sends it on without a copy.
  std::string take_json() && { return std::move(json_); }
  bool is_bytes() const { return bytes_; }
  bool is_refused() const { return refused_; }

 private:
  CommandReply(bool ok, std::string json) : ok_(ok), json_(std::move(json)) {}
  bool ok_;
  bool bytes_ = false;
  bool refused_ = false;
  std::string json_;
};

// A failure of the call itself rather than of the body's rules: a missing or ill-typed argument,
// a managed state that is not there. Always one sentence, also for AI commands.
struct CallError {
  std::string sentence;
};

// How a body's own failure becomes the page's error value. Specialise for an error type with
//   static std::string to_json_text(const E&);          // compact JSON
//   static E from_sentence(std::string sentence);       // for a body that threw
template <class E>
struct CommandError;

template <>
struct CommandError<std::string> {
  static std::string to_json_text(const std::string& sentence);
  static std::string from_sentence(std::string sentence) { return sentence; }
};

// The failure a wrapper returns: a CallError or the body's own error E.
template <class E = std::string>
class CommandFailure {
 public:
  using body_error_type = E;

  CommandFailure() = default;
  CommandFailure(CallError error) : failure_(std::in_place_index<0>, std::move(error)) {}  // NOLINT
  CommandFailure(E error) : failure_(std::in_place_index<1>, std::move(error)) {}          // NOLINT

  bool is_call_error() const { return failure_.index() == 0; }
  const CallError* call_error() const { return std::get_if<0>(&failure_); }
  const E* body_error() const { return std::get_if<1>(&failure_); }

  std::string to_json_text() const {
    if (const CallError* error = call_error()) {
      return CommandError<std::string>::to_json_text(error->sentence);
    }
    return CommandError<E>::to_json_text(std::get<1>(failure_));
  }

 private:
  std::variant<CallError, E> failure_;
};

// What a wrapper returns: the result's JSON (null for none) or the failure.
template <class E = std::string>
using CommandResult = Result<nlohmann::ordered_json, CommandFailure<E>>;
// For commands without a result; answers null.
template <class E = std::string>
using CommandDone = Result<void, CommandFailure<E>>;
// For commands that answer raw bytes rather than JSON.
struct RawBytes {
  std::string bytes;
};
template <class E = std::string>
using CommandBytes = Result<RawBytes, CommandFailure<E>>;
// For commands whose writer gives the answer's compact JSON text itself (long lists, written
// straight from the records).
template <class E = std::string>
using CommandText = Result<json::JsonText, CommandFailure<E>>;

// The sentence the page gets when a body throws (the error is logged with the command's
// location). AI commands get it inside their own error value.
inline constexpr std::string_view kInternalFailureSentence =
    "예기치 못한 오류로 요청을 처리하지 못했습니다.";

// What a wrapper sees of one call. Lives as long as the wrapper runs; one thread.
// Hands a task to one of the dispatcher's pools; used by a body that runs parts of its work as
// tasks of their own (pages read at once, OCR on the blocking pool) and awaits them.
using TaskPoster = std::function<void(Pool, std::function<void()>)>;

class CommandContext {
 public:
  CommandContext(const CommandCall& call, CommandEnvironment* environment,
                 const TaskPoster* poster = nullptr)
      : call_(call), environment_(environment), poster_(poster) {}

  std::string_view command() const;
  // The label of the calling window ("main", "memo").
  std::string_view window() const;

  // A required parameter under its camelCase key. Absent: "command {} missing required key {}".
  // Present but unreadable as T (null included): "invalid args `{}` for command `{}`: {}" with
  // the key, the command and the reader's reason.
  template <class T>
  Result<T, CallError> required(std::string_view key) const {
    const nlohmann::json* value = argument(key);
    if (value == nullptr) return fail(missing_key(key));
    auto read = json::read_value<T>(*value);
    if (!read) return fail(invalid_argument(key, read.error()));
    return std::move(read).value();
  }

  // An optional parameter: absent or null gives none; anything else must read as T.
  template <class T>
  Result<std::optional<T>, CallError> optional(std::string_view key) const {
    const nlohmann::json* value = non_null_argument(key);
    if (value == nullptr) return std::optional<T>();
    auto read = json::read_value<T>(*value);
    if (!read) return fail(invalid_argument(key, read.error()));
    return std::optional<T>(std::move(read).value());
  }

  // The program's environment (the application state). When start-up failed it was never
  // registered: "state not managed for field `{}` on command `{}`. You must call `.manage()`
  // before using this command" with `field` (the parameter's name) and the command.
  Result<CommandEnvironment*, CallError> state(std::string_view field = "state") const;
  // The same as the program's own type, which implements CommandEnvironment.
  template <class State>
  Result<State*, CallError> state_as(std::string_view field = "state") const {
    auto environment = state(field);
    if (!environment) return fail(std::move(environment).error());
    return static_cast<State*>(*environment);
  }

  // upload_chunk only: the raw bytes of the request and its headers ("x-token", "x-offset").
  std::string_view raw_body() const;
  // upload_chunk only: whether the request came as JSON rather than as raw bytes.
  bool has_json_body() const;
  // A header's value; names compare without regard to ASCII case.
  std::optional<std::string_view> header(std::string_view name) const;

  // The dispatcher's pools, for tasks the body awaits; empty when the context was built without
  // them (then a body runs that work on its own thread).
  TaskPoster pools() const { return poster_ != nullptr ? *poster_ : TaskPoster(); }

 private:
  const nlohmann::json* argument(std::string_view key) const;
  const nlohmann::json* non_null_argument(std::string_view key) const;
  CallError missing_key(std::string_view key) const;
  CallError invalid_argument(std::string_view key, const json::ReadError& error) const;

  const CommandCall& call_;
  CommandEnvironment* environment_;
  const TaskPoster* poster_;
};

using CommandHandler = std::function<CommandReply(CommandContext&)>;

struct RegisteredCommand {
  std::string_view name;  // points into command_names()
  Pool pool = Pool::kFast;
  CommandHandler handler;
  CommandReply internal_failure = CommandReply::rejected("null");  // for a body that threw
  std::string location;  // "src/commands/settings.cpp:41:3", where the command was added
};

namespace detail {
template <class R>
struct WrapperResult;
template <class E>
struct WrapperResult<CommandResult<E>> {
  using body_error = E;
  static CommandReply reply(CommandResult<E>& result) {
    if (!result) return CommandReply::rejected(result.error().to_json_text());
    return CommandReply::resolved(json::to_compact_text(*result));
  }
};
template <class E>
struct WrapperResult<CommandText<E>> {
  using body_error = E;
  static CommandReply reply(CommandText<E>& result) {
    if (!result) return CommandReply::rejected(result.error().to_json_text());
    return CommandReply::resolved(std::move(result->text));
  }
};
template <class E>
struct WrapperResult<CommandBytes<E>> {
  using body_error = E;
  static CommandReply reply(CommandBytes<E>& result) {
    if (!result) return CommandReply::rejected(result.error().to_json_text());
    return CommandReply::resolved_bytes(std::move(result->bytes));
  }
};
template <class E>
struct WrapperResult<CommandDone<E>> {
  using body_error = E;
  static CommandReply reply(CommandDone<E>& result) {
    if (!result) return CommandReply::rejected(result.error().to_json_text());
    return CommandReply::resolved("null");
  }
};
std::string location_text(const std::source_location& where);
}  // namespace detail

// The arguments of a plain command, named by their camelCase keys and passed to the worker in
// this order after the store. Required<T>: as CommandContext::required; Optional<T>: as
// CommandContext::optional, the worker receiving std::optional<T>.
template <class T>
struct Required {
  std::string_view key;
};
template <class T>
struct Optional {
  std::string_view key;
};

// The name of a command together with the place in the source that adds it; made implicitly
// from the name where the registry is called.
struct CommandSite {
  CommandSite(const char* command,  // NOLINT: implicit, so that the call site is recorded
              std::source_location place = std::source_location::current())
      : name(command), where(place) {}
  std::string_view name;
  std::source_location where;
};

// Answer writers for plain commands: a list of records written one by one, and a record that
// may be missing (answered null).
template <class Write>
auto json_list(Write write) {
  return [write](const auto& records) {
    nlohmann::ordered_json out = nlohmann::ordered_json::array();
    for (const auto& record : records) out.push_back(write(record));
    return out;
  };
}
// The same list as compact JSON text, each record appended by append(out, record).
template <class Append>
auto text_list(Append append) {
  return [append](const auto& records) {
    json::JsonText out;
    out.text.push_back('[');
    for (const auto& record : records) {
      if (out.text.size() > 1) out.text.push_back(',');
      append(out.text, record);
    }
    out.text.push_back(']');
    return out;
  };
}
template <class Write>
auto json_or_null(Write write) {
  return [write](const auto& record) {
    if (!record) return nlohmann::ordered_json(nullptr);
    return nlohmann::ordered_json(write(*record));
  };
}

namespace detail {
template <class T>
Result<T, CallError> read_parameter(const CommandContext& call, const Required<T>& parameter) {
  return call.required<T>(parameter.key);
}
template <class T>
Result<std::optional<T>, CallError> read_parameter(const CommandContext& call,
                                                   const Optional<T>& parameter) {
  return call.optional<T>(parameter.key);
}

// The worker's answer: a Result fails with its sentence or is written; any other value is
// written as it is.
template <class T>
struct IsResult : std::false_type {};
template <class T, class E>
struct IsResult<Result<T, E>> : std::true_type {};

template <class Answer, class Outcome, class Writer>
Answer plain_result(Outcome& outcome, Writer& writer) {
  if constexpr (IsResult<Outcome>::value) {
    if (!outcome) return fail(std::move(outcome).error());
    if constexpr (std::is_void_v<typename Outcome::value_type>) {
      return nlohmann::ordered_json(nullptr);
    } else {
      return writer(*outcome);
    }
  } else {
    return writer(outcome);
  }
}

// A writer that gives JsonText answers CommandText; any other, CommandResult.
template <class Written>
using PlainAnswer =
    std::conditional_t<std::is_same_v<Written, json::JsonText>, CommandText<>, CommandResult<>>;

template <class Outcome, class Writer>
auto plain_answer(Outcome& outcome, Writer& writer) {
  if constexpr (!IsResult<Outcome>::value) {
    return plain_result<PlainAnswer<std::invoke_result_t<Writer&, Outcome&>>>(outcome, writer);
  } else if constexpr (std::is_void_v<typename Outcome::value_type>) {
    return plain_result<CommandResult<>>(outcome, writer);
  } else {
    using Written = std::invoke_result_t<Writer&, typename Outcome::value_type&>;
    return plain_result<PlainAnswer<Written>>(outcome, writer);
  }
}

// State is the program's type of the environment: the store is looked up only where the command
// file, which sees that whole type, instantiates this.
template <class State, class Worker, class Writer, class... Params>
auto run_plain(CommandContext& call, Worker& worker, Writer& writer, const Params&... params)
    -> decltype(plain_answer(
        std::declval<decltype(std::invoke(worker, std::declval<State&>().store(),
                                          std::move(*read_parameter(call, params))...))&>(),
        writer)) {
  auto state = call.state_as<State>();
  if (!state) return fail(state.error());
  std::tuple<decltype(read_parameter(call, params))...> read{read_parameter(call, params)...};
  std::optional<CallError> first_error;
  std::apply(
      [&](auto&... value) {
        ((first_error || value ? void() : void(first_error = value.error())), ...);
      },
      read);
  if (first_error) return fail(std::move(*first_error));
  auto outcome = std::apply(
      [&](auto&... value) {
        return std::invoke(worker, (*state)->store(), std::move(*value)...);
      },
      read);
  return plain_answer(outcome, writer);
}

struct NoWriter {
  nlohmann::ordered_json operator()() const { return nullptr; }
};
}  // namespace detail

class CommandRegistry {
 public:
  // Adds a command. F: CommandResult<E>, CommandDone<E> or CommandBytes<E> (CommandContext&).
  // A name outside the command list, or added twice, is a programming error.
  template <class F>
  void add(std::string_view name, Pool pool, F wrapper,
           std::source_location where = std::source_location::current()) {
    using R = std::invoke_result_t<F&, CommandContext&>;
    using Shape = detail::WrapperResult<R>;
    using E = typename Shape::body_error;
    CommandHandler handler = [wrapper = std::move(wrapper)](CommandContext& context) mutable {
      R result = wrapper(context);
      return Shape::reply(result);
    };
    E internal = CommandError<E>::from_sentence(std::string(kInternalFailureSentence));
    add_handler(name, pool, std::move(handler),
                CommandReply::rejected(CommandError<E>::to_json_text(internal)),
                detail::location_text(where));
  }

  // Adds a plain command: its arguments read in order (the first unreadable one answers), then
  // worker(store, arguments...) and its answer written by `writer` (see plain_answer). State is
  // the program's CommandEnvironment, complete where the command file instantiates this.
  template <class State, class Worker, class Writer, class... Params>
  void add_plain(CommandSite site, Pool pool, Worker worker, Writer writer, Params... params) {
    add(
        site.name, pool,
        [worker, writer, params...](CommandContext& call) mutable {
          return detail::run_plain<State>(call, worker, writer, params...);
        },
        site.where);
  }

  // A plain command whose worker returns Result<void>: answers null.
  template <class State, class Worker, class... Params>
  void add_done(CommandSite site, Pool pool, Worker worker, Params... params) {
    add_plain<State>(site, pool, worker, detail::NoWriter{}, params...);
  }

  // The command named exactly `name` (bytes, case-sensitive, no trimming); null when none was
  // added. A name shorter than 6 or longer than 21 bytes is not compared at all.
  const RegisteredCommand* find(std::string_view name) const;

  // The names added, sorted.
  std::vector<std::string_view> names() const;

 private:
  void add_handler(std::string_view name, Pool pool, CommandHandler handler,
                   CommandReply internal_failure, std::string location);

  // Guarded by: filled before the dispatcher starts, read-only afterwards. Commands by name
  // length, so a lookup compares only names of the same length.
  std::array<std::vector<RegisteredCommand>, kLongestCommandName + 1> by_length_;
};

}  // namespace mireudam::dispatch
