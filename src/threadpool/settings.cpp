// How many workers a pool gets: the processor count (affinity and cgroup cpu
// quota) and the TESSARY_NUM_THREADS setting.

#include <sched.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "pool.hpp"

namespace tessary {
namespace {

std::uint64_t affinity_count() noexcept {
  // The mask may be wider than cpu_set_t on very large machines: grow until
  // the kernel accepts the size.
  for (int cpus = 1024; cpus <= (1 << 20); cpus *= 2) {
    cpu_set_t* set = CPU_ALLOC(cpus);
    if (set == nullptr) return 0;
    const std::size_t size = CPU_ALLOC_SIZE(cpus);
    CPU_ZERO_S(size, set);
    if (sched_getaffinity(0, size, set) == 0) {
      const int count = CPU_COUNT_S(size, set);
      CPU_FREE(set);
      return count > 0 ? static_cast<std::uint64_t>(count) : 0;
    }
    const int err = errno;
    CPU_FREE(set);
    if (err != EINVAL) return 0;
  }
  return 0;
}

std::optional<std::string> read_small_file(const std::string& path) {
  std::ifstream in(path);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string_view trim(std::string_view s) noexcept {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n')) s.remove_suffix(1);
  return s;
}

std::optional<std::int64_t> parse_i64(std::string_view s) noexcept {
  s = trim(s);
  std::int64_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

std::optional<std::uint64_t> ceil_quota(std::int64_t quota, std::int64_t period) noexcept {
  if (quota <= 0 || period <= 0) return std::nullopt;
  const auto q = static_cast<std::uint64_t>(quota), p = static_cast<std::uint64_t>(period);
  return std::max<std::uint64_t>(1, q / p + (q % p != 0));
}

// This process's cgroup path for the v2 hierarchy ("0::/path") or for the v1
// controller list that contains "cpu".
std::optional<std::string> own_cgroup_path(bool v2) {
  const auto text = read_small_file("/proc/self/cgroup");
  if (!text) return std::nullopt;
  std::istringstream lines(*text);
  std::string line;
  while (std::getline(lines, line)) {
    const auto first = line.find(':');
    const auto second = line.find(':', first + 1);
    if (first == std::string::npos || second == std::string::npos) continue;
    const std::string id = line.substr(0, first);
    const std::string controllers = line.substr(first + 1, second - first - 1);
    const std::string path = line.substr(second + 1);
    if (v2 && id == "0" && controllers.empty()) return path;
    if (!v2) {
      std::istringstream names(controllers);
      std::string name;
      while (std::getline(names, name, ','))
        if (name == "cpu") return path;
    }
  }
  return std::nullopt;
}

// Directories from the process's own cgroup up to the root of the mount; in a
// container the own path is often not visible and the root is what applies.
std::vector<std::string> cgroup_dirs(const std::string& mount, const std::optional<std::string>& own) {
  std::vector<std::string> dirs;
  if (own && *own != "/" && own->find("..") == std::string::npos) {
    std::string path = *own;
    while (!path.empty() && path != "/") {
      dirs.push_back(mount + path);
      path.erase(path.rfind('/'));
    }
  }
  dirs.push_back(mount);
  return dirs;
}

std::optional<std::uint64_t> cgroup_cpu_limit() {
  std::optional<std::uint64_t> limit;
  const auto tighten = [&](std::optional<std::uint64_t> l) {
    if (l && (!limit || *l < *limit)) limit = l;
  };
  for (const auto& dir : cgroup_dirs("/sys/fs/cgroup", own_cgroup_path(true))) {
    if (const auto text = read_small_file(dir + "/cpu.max")) tighten(cpu_limit_from_cpu_max(*text));
  }
  const auto own_v1 = own_cgroup_path(false);
  for (const char* mount : {"/sys/fs/cgroup/cpu", "/sys/fs/cgroup/cpu,cpuacct"}) {
    for (const auto& dir : cgroup_dirs(mount, own_v1)) {
      const auto quota = read_small_file(dir + "/cpu.cfs_quota_us");
      const auto period = read_small_file(dir + "/cpu.cfs_period_us");
      if (quota && period) tighten(cpu_limit_from_cfs(*quota, *period));
    }
  }
  return limit;
}

}  // namespace

std::optional<std::uint64_t> cpu_limit_from_cpu_max(std::string_view text) noexcept {
  text = trim(text);
  const auto blank = text.find(' ');
  if (blank == std::string_view::npos) return std::nullopt;
  const std::string_view quota = text.substr(0, blank);
  if (quota == "max") return std::nullopt;
  const auto q = parse_i64(quota), p = parse_i64(text.substr(blank + 1));
  if (!q || !p) return std::nullopt;
  return ceil_quota(*q, *p);
}

std::optional<std::uint64_t> cpu_limit_from_cfs(std::string_view quota, std::string_view period) noexcept {
  const auto q = parse_i64(quota), p = parse_i64(period);
  if (!q || !p) return std::nullopt;
  return ceil_quota(*q, *p);  // -1 (no quota) gives nullopt
}

std::uint64_t processor_count() noexcept {
  std::uint64_t count = affinity_count();
  try {
    if (const auto limit = cgroup_cpu_limit(); limit && (count == 0 || *limit < count)) count = *limit;
  } catch (...) {
    // Reading the cgroup files only allocates small strings; should that fail,
    // the affinity alone still bounds the count.
  }
  return count == 0 ? 1 : count;
}

std::optional<std::uint64_t> parse_num_threads(std::string_view text) noexcept {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;  // "" and a lone "+"
  std::uint64_t value = 0;
  for (const char ch : text) {
    if (ch < '0' || ch > '9') return std::nullopt;  // "-", blanks, signs, dots, letters
    const auto digit = static_cast<std::uint64_t>(ch - '0');
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

std::uint64_t default_num_threads() noexcept {
  const std::uint64_t cpus = processor_count();
  // Looked up anew at every call: a change to the environment made by the
  // program since the last build applies to the next one.
  const char* text = std::getenv("TESSARY_NUM_THREADS");
  if (text == nullptr) return cpus;
  const auto value = parse_num_threads(text);
  if (!value || *value == 0) return cpus;
  return std::min(*value, cpus);
}

}  // namespace tessary
