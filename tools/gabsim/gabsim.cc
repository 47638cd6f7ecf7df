/*
 * Turns one command line into one action on a work directory and gives the outcome as an exit
 * code. Run picks the command's form, Parse splits the words by that form, and the function listed
 * under the same name does the work. Command functions return 0 or throw; Run alone turns the
 * exceptions it knows into a message and code 1 or 2. Nothing is kept in memory between runs, so
 * one command finds the results of another only in the directory's files.
 */
#include "gabsim/gabsim.h"

#include <charconv>
#include <ctime>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "base/version.h"
#include "conference/queues.h"
#include "conference/work_files.h"
#include "gabsim/records_text.h"
#include "gabsim/users_file.h"
#include "platform/services.h"
#include "platform/system/run_time_error.h"

namespace tandem::gabsim {
namespace {

// Bad arguments: Run answers with the message, the usage line and exit code 2.
struct UsageError : std::runtime_error {
  using std::runtime_error::runtime_error;
};
// Something absent or refused on disk: exit code 1, without the usage line. Run catches this very
// type, so a plain std::runtime_error has to be turned into it first.
struct MissingError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// The forms: positional names, options taking a value, flag options.
struct CommandForm {
  const char* command;
  // Parse uses only how many names there are; the names themselves are for the reader.
  std::vector<std::string> positional;
  std::set<std::string> valued;
  std::set<std::string> flags;
  std::size_t extra = 0;  // positional arguments that may follow the named ones
};
// Each command here needs an entry of the same name in kCommands. Run looks it up with at(), whose
// exception none of Run's handlers catches.
const CommandForm kForms[] = {
    {"init", {"DIR"}, {"--nodes"}, {}},
    {"join", {"DIR", "NODE", "HANDLE"}, {"--channel"}, {"--female"}},
    {"leave", {"DIR", "NODE"}, {}, {}},
    {"post", {"DIR", "NODE", "TYPE", "TEXT"}, {"--to", "--name", "--target"}, {}},
    {"read", {"DIR", "NODE"}, {}, {"--json"}},
    {"who", {"DIR"}, {}, {}},
    {"show", {"DIR", "NODE"}, {}, {"--json"}},
    {"users add", {"DIR", "HANDLE"}, {}, {}, kUserActions * kActionTexts},
    {"users list", {"DIR"}, {}, {}},
};

struct Arguments {
  std::vector<std::string> positional;
  std::map<std::string, std::string> options;
  std::set<std::string> flags;

  // Covers both kinds of option, so callers need not know whether one takes a value. For a valued
  // option, true also means that options.at() will succeed.
  bool Has(const std::string& name) const { return flags.count(name) != 0 || options.count(name) != 0; }
};

// Options may stand anywhere after the command; "--" ends them.
Arguments Parse(const CommandForm& form, const std::vector<std::string>& args) {
  Arguments parsed;
  bool optionsEnded = false;
  // Word 0 is the command itself.
  for (std::size_t i = 1; i < args.size(); ++i) {
    const std::string& arg = args[i];
    // Only two dashes mark an option, so a negative number such as -1 can stand as TYPE. After a
    // bare "--", even "--json" is taken as plain text.
    if (optionsEnded || arg.size() < 2 || arg.compare(0, 2, "--") != 0) {
      parsed.positional.push_back(arg);
    } else if (arg == "--") {
      optionsEnded = true;
    } else if (form.valued.count(arg) != 0) {
      if (i + 1 >= args.size()) throw UsageError(arg + " needs a value");
      // The next word is the value whatever it looks like, even if it starts with dashes. If an
      // option is repeated, the last value wins.
      parsed.options[arg] = args[++i];
    } else if (form.flags.count(arg) != 0) {
      parsed.flags.insert(arg);
    } else {
      throw UsageError("unknown option " + arg + " for " + form.command);
    }
  }
  const std::size_t given = parsed.positional.size(), named = form.positional.size();
  // For "users add", two named arguments and up to 12 extra ones allow 2 to 14.
  if (given < named || given > named + form.extra) {
    throw UsageError(std::string(form.command) + " takes " + std::to_string(named) +
                     (form.extra != 0 ? " to " + std::to_string(named + form.extra) : std::string()) +
                     " argument(s)");
  }
  return parsed;
}

// The whole text must be one number within low and high: "12x", an empty text and a value too
// large for 64 bits all end in UsageError.
std::int64_t Number(const std::string& text, const char* what, std::int64_t low, std::int64_t high) {
  std::int64_t value = 0;
  // std::from_chars accepts no plus sign, so a leading one is skipped and "+5" gives 5. A lone "+"
  // is not skipped and fails as no number.
  const char* begin = text.data() + (text.size() > 1 && text[0] == '+' ? 1 : 0);
  const char* end = text.data() + text.size();
  auto [at, error] = std::from_chars(begin, end, value);
  if (text.empty() || error != std::errc() || at != end || value < low || value > high) {
    throw UsageError(std::string(what) + " must be a number from " + std::to_string(low) + " to " +
                     std::to_string(high) + ": " + text);
  }
  return value;
}

// The range makes the cast lossless. Whether the directory has such a node is a separate question,
// which RequireNode answers.
std::uint16_t NodeNumber(const std::string& text) {
  return static_cast<std::uint16_t>(Number(text, "a node", 0, 255));
}

// The work directory as given, ending in '/'; it must exist.
std::string Directory(const std::string& given) {
  std::error_code ignored;
  // With the error_code form, a path that cannot be examined counts as absent instead of throwing.
  // An empty path is refused here too, so back() below has a character to read.
  if (!std::filesystem::is_directory(given, ignored)) throw MissingError(given + ": no such directory");
  return given.back() == '/' ? given : given + "/";
}

// The hint names the step that creates the file, so the user learns more than a bare run-time
// error would tell.
void Require(const std::string& path, const char* hint) {
  std::error_code ignored;
  if (!std::filesystem::is_regular_file(path, ignored)) throw MissingError(path + ": no such file (" + hint + ")");
}

// The number of nodes of the directory: the length of NODEIDX2.TCH.
std::uint32_t NodeCount(const std::string& dir) {
  Require(PresenceName(dir), "run gabsim init first");
  std::error_code ignored;
  // The file has one byte a node, so its size is the count: 10 bytes mean nodes 0 to 9.
  return static_cast<std::uint32_t>(std::filesystem::file_size(PresenceName(dir), ignored));
}

void RequireNode(const std::string& dir, std::uint16_t node) {
  std::uint32_t count = NodeCount(dir);
  // Nodes count from 0, so in a directory of 10 nodes number 9 passes and 10 is refused.
  if (node >= count) {
    throw MissingError("node " + std::to_string(node) + " is not in " + dir + " (it has " + std::to_string(count) +
                       " nodes)");
  }
}

// A queue is a pair of files, index and data, and both must be there before anything is posted to
// it or read from it.
void RequireQueue(const std::string& dir, std::uint16_t node) {
  Require(QueueIndexName(dir, node), "join the node first");
  Require(QueueDataName(dir, node), "join the node first");
}

// The file ends up count times recordSize bytes long. For the presence file this length matters,
// because NodeCount later takes it as the number of nodes.
void WriteZeroRecords(const WorkServices& work, const std::string& name, std::uint32_t recordSize,
                      std::uint32_t count) {
  std::unique_ptr<platform::File> file = CreateWorkFile(work, name, recordSize);
  std::vector<std::uint8_t> zero(recordSize, 0);
  for (std::uint32_t i = 0; i < count; ++i) file->Write(zero.data());
  file->Close();
}

int Init(const WorkServices& work, const Arguments& a, std::ostream&) {
  // At most 256, because node numbers end at 255. The number is checked before the directory, so a
  // bad one gives exit code 2 even if the directory is missing as well.
  std::uint32_t nodes = a.Has("--nodes") ? static_cast<std::uint32_t>(Number(a.options.at("--nodes"), "--nodes", 1, 256))
                                         : 10;
  std::string dir = Directory(a.positional[0]);
  WriteZeroRecords(work, NodeIndexName(dir), kNodeRecordSize, nodes);
  WriteZeroRecords(work, PresenceName(dir), kFlagSize, nodes);
  WriteZeroRecords(work, ChangeName(dir), kFlagSize, nodes);
  return 0;
}

int Join(const WorkServices& work, const Arguments& a, std::ostream&) {
  std::uint16_t node = NodeNumber(a.positional[1]);
  std::int32_t channel =
      a.Has("--channel") ? static_cast<std::int32_t>(Number(a.options.at("--channel"), "--channel", INT32_MIN, INT32_MAX))
                         : 0;
  std::string dir = Directory(a.positional[0]);
  Require(NodeIndexName(dir), "run gabsim init first");
  RequireNode(dir, node);

  // Starts zeroed, so a field not set below is written as zero.
  NodeRecord record{};
  PutNumber(record, NodeField::kRecordSize, kNodeRecordSize);
  PutText(record, NodeField::kHandle, a.positional[2]);
  PutText(record, NodeField::kRealName, a.positional[2]);
  PutNumber(record, NodeField::kGender, a.Has("--female") ? 1 : 0);
  PutNumber(record, NodeField::kTimeStamp, static_cast<std::int32_t>(std::time(nullptr)));
  PutNumber(record, NodeField::kChannel, channel);
  PutNumber(record, NodeField::kByte120, 1);
  PutNumber(record, NodeField::kWord121, -1);
  PutNumber(record, NodeField::kByte123, 1);

  // The queue is made before the presence flag is set: from then on a post to all present nodes
  // may choose this node and needs its queue.
  CreateQueue(work, dir, node);
  WritePresence(work, dir, node, 1);
  WriteNodeRecord(work, dir, node, record);
  return 0;
}

int Leave(const WorkServices& work, const Arguments& a, std::ostream&) {
  std::uint16_t node = NodeNumber(a.positional[1]);
  std::string dir = Directory(a.positional[0]);
  RequireNode(dir, node);
  // Only the presence is cleared here. The queue files are not removed, so read still works for a
  // node that has left.
  WritePresence(work, dir, node, 0);
  return 0;
}

int Post(const WorkServices& work, const Arguments& a, std::ostream&) {
  std::uint16_t node = NodeNumber(a.positional[1]);
  auto type = static_cast<std::int32_t>(Number(a.positional[2], "TYPE", INT16_MIN, INT16_MAX));
  // The target is only a field of the message. Which queues receive it is decided by --to, so a
  // message with --target 3 and no --to still goes to the present nodes.
  std::int32_t target =
      a.Has("--target") ? static_cast<std::int32_t>(Number(a.options.at("--target"), "--target", INT16_MIN, INT16_MAX))
                        : -1;
  std::optional<std::uint16_t> to;
  if (a.Has("--to")) to = NodeNumber(a.options.at("--to"));
  std::string dir = Directory(a.positional[0]);
  Require(NodeIndexName(dir), "run gabsim init first");
  Require(ChangeName(dir), "run gabsim init first");
  std::uint32_t nodes = NodeCount(dir);
  // The receiver needs a queue but is not asked to be present here.
  if (to) RequireQueue(dir, *to);

  // The sender as its node record shows it.
  std::optional<NodeRecord> sender = ReadNodeRecord(work, dir, node);
  // --name replaces the name alone; the channel still comes from the node's record.
  std::string name = a.Has("--name") ? a.options.at("--name")
                                      : (sender ? GetText(*sender, NodeField::kHandle).Str() : std::string());
  MessageRecord record{};
  PutNumber(record, MessageField::kRecordSize, kMessageRecordSize);
  PutNumber(record, MessageField::kType, type);
  PutNumber(record, MessageField::kSenderNode, node);
  PutNumber(record, MessageField::kTargetNode, target);
  PutText(record, MessageField::kSenderName, name);
  PutText(record, MessageField::kText, a.positional[3]);
  PutNumber(record, MessageField::kChannel, sender ? GetNumber(*sender, NodeField::kChannel) : 0);
  PutNumber(record, MessageField::kWord303, -1);

  if (to) {
    QueueMessage(work, dir, *to, record);
  } else {
    QueueForPresentNodes(work, dir, node, nodes, record);
  }
  return 0;
}

Form FormOf(const Arguments& a) { return a.Has("--json") ? Form::kJson : Form::kPlain; }

int Read(const WorkServices& work, const Arguments& a, std::ostream& out) {
  std::uint16_t node = NodeNumber(a.positional[1]);
  std::string dir = Directory(a.positional[0]);
  Require(ChangeName(dir), "run gabsim init first");
  RequireQueue(dir, node);
  Form form = FormOf(a);
  // Each message is printed as the drain hands it over. Draining empties the queue, so the same
  // message is not printed by a second read.
  DrainQueue(work, dir, node, [&](std::uint32_t slot, const MessageRecord& record) {
    out << DescribeMessage(slot, record, form) << '\n';
  });
  return 0;
}

int Who(const WorkServices& work, const Arguments& a, std::ostream& out) {
  std::string dir = Directory(a.positional[0]);
  // Called for its check alone: it throws if the presence file is missing, and the count is not
  // needed.
  NodeCount(dir);
  Require(NodeIndexName(dir), "run gabsim init first");
  std::vector<std::uint8_t> presence = ReadPresenceFlags(work, dir);
  for (std::uint16_t node = 0; node < presence.size(); ++node) {
    // Just the value 1 counts as present; any other flag value is passed over.
    if (presence[node] != 1) continue;
    std::optional<NodeRecord> record = ReadNodeRecord(work, dir, node);
    out << node << ' ' << (record ? SafeText(GetText(*record, NodeField::kHandle).View()) : "") << '\n';
  }
  return 0;
}

int Show(const WorkServices& work, const Arguments& a, std::ostream& out) {
  std::uint16_t node = NodeNumber(a.positional[1]);
  std::string dir = Directory(a.positional[0]);
  Require(NodeIndexName(dir), "run gabsim init first");
  std::optional<NodeRecord> record = ReadNodeRecord(work, dir, node);
  // Presence plays no part: a node that has left can be shown as long as its record can be read.
  if (!record) throw MissingError("node " + std::to_string(node) + " has no record in " + NodeIndexName(dir));
  out << DescribeNode(node, *record, FormOf(a)) << '\n';
  return 0;
}

constexpr const char* kHelp =
    "Usage: gabsim COMMAND DIR ...\n"
    "\n"
    "Plays and inspects GAB's side of the work directory DIR with GAB's formats\n"
    "and locks, beside a live Tandem or on its own.\n"
    "\n"
    "  init DIR [--nodes N]         NODEIDX.TCH, NODEIDX2.TCH, CHGIDX.TCH for N nodes\n"
    "  join DIR NODE HANDLE [--female] [--channel C]\n"
    "                               the node's record, presence, an empty queue\n"
    "  leave DIR NODE               the node's presence cleared\n"
    "  post DIR NODE TYPE TEXT [--to NODE] [--name NAME] [--target R]\n"
    "                               a message from NODE to one or all present nodes\n"
    "  read DIR NODE [--json]       drain the node's queue, one message a line\n"
    "  who DIR                      the present nodes\n"
    "  show DIR NODE [--json]       one node's record\n"
    "  users add DIR HANDLE [TEXT ...]\n"
    "                               a user added to DIR/USERS.GAB (GAB's directory)\n"
    "                               with up to 12 texts: texts 1 to 3 of action 1,\n"
    "                               then of actions 2, 3 and 4\n"
    "  users list DIR               the users of DIR/USERS.GAB, one a line\n"
    "  -h, --help                   show this help\n"
    "  -V, --version                show the version\n"
    "\n"
    "Exit: 0 done, 1 a missing directory or file or a failed access, 2 bad\n"
    "arguments. More in man gabsim.\n";

int UsersAdd(const WorkServices&, const Arguments& a, std::ostream& out) {
  std::string dir = Directory(a.positional[0]);
  User user;
  user.handle = a.positional[1];
  // Parse lets at most 14 arguments through, so i - 2 ends at 11, the last of the 12 texts. An
  // empty argument keeps its place and leaves that text blank.
  for (std::size_t i = 2; i < a.positional.size(); ++i) user.texts[i - 2] = a.positional[i];
  try {
    out << "user " << AddUser(dir, user) << '\n';
  } catch (const std::runtime_error& error) {
    // Keeps the message but changes the type, so that Run reports it with exit code 1.
    throw MissingError(error.what());
  }
  return 0;
}

// One user a line: its number, its handle and each action text that is not
// empty, as JSON strings (so that no byte of the file reaches the terminal raw).
int UsersList(const WorkServices&, const Arguments& a, std::ostream& out) {
  std::string dir = Directory(a.positional[0]);
  std::vector<User> users;
  try {
    users = ListUsers(dir);
  } catch (const std::runtime_error& error) {
    throw MissingError(error.what());
  }
  for (std::size_t i = 0; i < users.size(); ++i) {
    // Users are numbered from 1 in the order of the list.
    out << "user=" << i + 1 << " handle=" << JsonString(users[i].handle);
    for (std::size_t n = 0; n < users[i].texts.size(); ++n) {
      // Skipping an empty text does not shift the numbers of the others, since they come from the
      // position n.
      if (users[i].texts[n].empty()) continue;
      // With three texts an action, n = 5 gives action 5 / 3 + 1 = 2 and text 5 % 3 + 1 = 3.
      out << " action" << n / kActionTexts + 1 << ".text" << n % kActionTexts + 1 << '='
          << JsonString(users[i].texts[n]);
    }
    out << '\n';
  }
  return 0;
}

using Command = int (*)(const WorkServices&, const Arguments&, std::ostream&);
const std::map<std::string, Command> kCommands = {
    {"init", Init}, {"join", Join}, {"leave", Leave}, {"post", Post},
    {"read", Read}, {"who", Who},   {"show", Show}, {"users add", UsersAdd}, {"users list", UsersList},
};

}  // namespace

int Run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
  try {
    // Recognized only as the sole argument; "--help init" goes on and ends as an unknown command.
    if (args.size() == 1 && (args[0] == "--help" || args[0] == "-h")) {
      out << kHelp;
      return 0;
    }
    if (args.size() == 1 && (args[0] == "--version" || args[0] == "-V")) {
      out << "gabsim (Tandem) " << kVersion << '\n';
      return 0;
    }
    if (args.empty()) throw UsageError("no command");
    // "users" takes its verb as the second word.
    std::vector<std::string> words = args;
    // Joins the two words, so {"users", "add", DIR} becomes {"users add", DIR} and the arguments
    // start at index 1 as for other commands. "users" alone stays as it is and matches no form.
    if (words[0] == "users" && words.size() >= 2) {
      words[1] = "users " + words[1];
      words.erase(words.begin());
    }
    const CommandForm* form = nullptr;
    for (const CommandForm& candidate : kForms) {
      if (words[0] == candidate.command) form = &candidate;
    }
    if (form == nullptr) throw UsageError("unknown command " + words[0]);
    Arguments parsed = Parse(*form, words);
    // GAB's files through the installed machine; a refused file is told
    // by the failure's own line below.
    const WorkServices work{&platform::TheFiles(), &platform::TheClock(), {}};
    return kCommands.at(form->command)(work, parsed, out);
  } catch (const UsageError& error) {
    err << "gabsim: " << error.what() << '\n' << kUsage << '\n';
    return 2;
  } catch (const MissingError& error) {
    err << "gabsim: " << error.what() << '\n';
    return 1;
  } catch (const RunTimeError& error) {
    // Here the failure carries a number and no path, so the message can tell only that number.
    err << "gabsim: a file access failed (run-time error " << error.Number() << ")\n";
    return 1;
  }
}

}  // namespace tandem::gabsim
