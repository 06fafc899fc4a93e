// A name that is a symbolic link is the file an open of it reaches: through
// chains, relative targets and linked folders, also when the target does not
// exist yet (a dangling link at an output name writes its target). The
// registries of inputs and outputs compare names by that identity.
#include <gtest/gtest.h>
#include "platform/fileidentity.hpp"
#include "platform/runinputs.hpp"
#include "platform/runoutputs.hpp"
#include "tests/support/testfiles.hpp"

#include <chrono>
#include <ctime>
#include <fstream>
#include <string>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// a scratch folder with links of every kind; none of the targets exists
std::string linked_folder(testfiles::ScratchDir& dir)
{
  const std::string d = dir.path();
  EXPECT_EQ(0, mkdir((d + "/real").c_str(), 0700));
  EXPECT_EQ(0, symlink("real", (d + "/folder").c_str()));
  EXPECT_EQ(0, symlink("target.asc", (d + "/dangle.asc").c_str()));
  EXPECT_EQ(0, symlink("dangle.asc", (d + "/chain.asc").c_str()));
  EXPECT_EQ(0, symlink((d + "/real/t2.asc").c_str(), (d + "/absolute.asc").c_str()));
  EXPECT_EQ(0, symlink("folder/t3.asc", (d + "/through.asc").c_str()));
  // relative to the folder that holds the link, reached through a linked folder
  EXPECT_EQ(0, symlink("../target.asc", (d + "/real/up.asc").c_str()));
  EXPECT_EQ(0, symlink("loop2", (d + "/loop1").c_str()));
  EXPECT_EQ(0, symlink("loop1", (d + "/loop2").c_str()));
  std::ofstream(d + "/exists.asc") << "raster";
  EXPECT_EQ(0, symlink("exists.asc", (d + "/to_exists.asc").c_str()));
  return d;
}
} // namespace

TEST(FileIdentity, ALinkIsTheFileItLeadsTo)
{
  testfiles::ScratchDir dir("platform");
  const std::string d = linked_folder(dir);
  const struct
  {
    std::string name, same;  // same: another name of that file, "" for none
    std::string other;       // a name that is another file
  } cases[] = {
      {d + "/dangle.asc", d + "/target.asc", d + "/dangle"},
      {d + "/chain.asc", d + "/target.asc", d + "/real/target.asc"},
      {d + "/absolute.asc", d + "/folder/t2.asc", d + "/t2.asc"},
      {d + "/through.asc", d + "/real/t3.asc", d + "/t3.asc"},
      {d + "/folder/up.asc", d + "/./target.asc", d + "/real/target.asc"},
      {d + "/to_exists.asc", d + "/exists.asc", d + "/target.asc"},
      {d + "/loop1", "", d + "/loop2"},
  };
  for (const auto& c : cases)
  {
    const std::string identity = platform::output_identity(c.name.c_str());
    EXPECT_NE("", identity) << c.name;
    if (!c.same.empty())
    {
      EXPECT_EQ(platform::output_identity(c.same.c_str()), identity) << c.name;
    }
    EXPECT_NE(platform::output_identity(c.other.c_str()), identity) << c.name;
  }
  // once the target exists, the link is still that file
  std::ofstream(d + "/target.asc") << "made";
  EXPECT_EQ(platform::output_identity((d + "/target.asc").c_str()), platform::output_identity((d + "/chain.asc").c_str()));
}

// An output claimed through a dangling link is found under its target's name
// before anything is written; an input noted through one is found likewise.
TEST(FileIdentity, RegistriesFollowDanglingLinks)
{
  testfiles::ScratchDir dir("platform");
  const std::string d = linked_folder(dir);
  platform::start_run_outputs();
  platform::claim_run_output((d + "/chain.asc").c_str());
  platform::claim_run_output((d + "/through.asc").c_str());
  EXPECT_EQ(d + "/chain.asc", platform::run_output_written_as((d + "/target.asc").c_str()));
  EXPECT_EQ(d + "/chain.asc", platform::run_output_written_as((d + "/folder/up.asc").c_str()));
  EXPECT_EQ(d + "/through.asc", platform::run_output_written_as((d + "/real/t3.asc").c_str()));
  EXPECT_EQ("", platform::run_output_written_as((d + "/real/t2.asc").c_str()));
  platform::forget_run_outputs();

  platform::note_input_file((d + "/absolute.asc").c_str());
  EXPECT_EQ(d + "/absolute.asc", platform::input_replaced_by((d + "/folder/t2.asc").c_str()));
  EXPECT_EQ("", platform::input_replaced_by((d + "/target.asc").c_str()));
  platform::forget_input_files();
}

// A name noted before its file exists is found by every name of that file
// once it is made: through a hard link, and through a folder linked since.
// Names that are never made cost nothing at each look-up: ten thousand of
// them and ten thousand look-ups stay well within a second's work (each
// look-up that looked at every one of them took minutes).
TEST(FileIdentity, NamesNotedBeforeTheirFilesExist)
{
  testfiles::ScratchDir dir("platform");
  const std::string d = dir.path();
  ASSERT_EQ(0, mkdir((d + "/real").c_str(), 0700));
  platform::FileIdentitySet set;
  set.add((d + "/made.asc").c_str());
  set.add((d + "/later/x.asc").c_str());
  set.add((d + "/never.asc").c_str());
  std::ofstream(d + "/made.asc") << "made";
  ASSERT_EQ(0, link((d + "/made.asc").c_str(), (d + "/hard.asc").c_str()));
  ASSERT_EQ(0, symlink("real", (d + "/later").c_str()));
  std::ofstream(d + "/real/x.asc") << "x";
  std::ofstream(d + "/other.asc") << "other";
  EXPECT_EQ(d + "/made.asc", set.find((d + "/hard.asc").c_str()));
  EXPECT_EQ(d + "/later/x.asc", set.find((d + "/real/x.asc").c_str()));
  EXPECT_EQ(d + "/never.asc", set.find((d + "/./never.asc").c_str()));
  EXPECT_EQ("", set.find((d + "/other.asc").c_str()));
  // forgotten by another name of it
  set.remove((d + "/real/x.asc").c_str());
  EXPECT_EQ("", set.find((d + "/real/x.asc").c_str()));

  for (int i = 0; i < 10000; i++) set.add((d + "/missing_" + std::to_string(i) + ".asc").c_str());
  const auto start = std::chrono::steady_clock::now();
  for (int i = 0; i < 10000; i++) ASSERT_EQ("", set.find((d + "/other.asc").c_str()));
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(seconds, 20.0);
  EXPECT_EQ(d + "/missing_9999.asc", set.find((d + "/missing_9999.asc").c_str()));
}

// A file of several links may be a name noted before it existed under any
// name: the names seen missing before the file's last change of status (a
// link made to it sets that time), and names whose folder was missing, are
// looked at again. A noted name given, after the file system's granularity of
// times, as a link to a file that other names reach, and a name in a folder
// made after it was noted, are both found; a name that did not become the
// file stays unknown.
TEST(FileIdentity, NamesNotedBeforeTheirFilesExistAreFoundThroughOtherLinks)
{
  testfiles::ScratchDir dir("platform");
  const std::string d = dir.path();
  ASSERT_EQ(0, mkdir((d + "/old").c_str(), 0700));
  ASSERT_EQ(0, mkdir((d + "/files").c_str(), 0700));
  std::ofstream(d + "/files/one.asc") << "one";
  std::ofstream(d + "/files/two.asc") << "two";
  std::ofstream(d + "/files/three.asc") << "three";
  for (const char* name : {"one", "two", "three"})
  {
    ASSERT_EQ(0, link((d + "/files/" + name + ".asc").c_str(), (d + "/files/" + name + "_link.asc").c_str()));
  }
  platform::FileIdentitySet set;
  set.add((d + "/old/waiting.asc").c_str());
  set.add((d + "/old/never.asc").c_str());
  set.add((d + "/new/waiting.asc").c_str());
  // until the folder's last change lies further back than the file system's
  // granularity of times (its state is trusted only then)
  struct stat st;
  ASSERT_EQ(0, stat((d + "/old").c_str(), &st));
  const double changed = st.st_ctim.tv_sec + st.st_ctim.tv_nsec * 1e-9;
  const double settle = (st.st_ctim.tv_nsec != 0) ? 0.5 : 4.5;
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (std::chrono::steady_clock::now() < limit)
  {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    if (now.tv_sec + now.tv_nsec * 1e-9 > changed + settle) break;
    usleep(50000);
  }
  // a look-up of a file of several links takes the state of both folders
  EXPECT_EQ("", set.find((d + "/files/one.asc").c_str()));
  ASSERT_EQ(0, link((d + "/files/two.asc").c_str(), (d + "/old/waiting.asc").c_str()));
  EXPECT_EQ(d + "/old/waiting.asc", set.find((d + "/files/two_link.asc").c_str()));
  ASSERT_EQ(0, mkdir((d + "/new").c_str(), 0700));
  ASSERT_EQ(0, link((d + "/files/three.asc").c_str(), (d + "/new/waiting.asc").c_str()));
  EXPECT_EQ(d + "/new/waiting.asc", set.find((d + "/files/three.asc").c_str()));
  EXPECT_EQ("", set.find((d + "/files/one_link.asc").c_str()));
  EXPECT_EQ(d + "/old/never.asc", set.find((d + "/old/never.asc").c_str()));
}

// An open descriptor (a redirected standard output) is found by its inode:
// a noted file, also one noted before it existed and made since (by a link
// of any name), and nothing for another file or a device.
TEST(FileIdentity, DescriptorsAreFoundByTheirFiles)
{
  testfiles::ScratchDir dir("platform");
  const std::string noted = dir.file("in.las"), later = dir.file("later.las"), other = dir.file("other.las");
  std::ofstream(noted) << "points";
  std::ofstream(other) << "points";
  platform::FileIdentitySet set;
  set.add(noted.c_str());
  set.add(later.c_str());
  const auto found = [&](const std::string& name) {
    const int fd = open(name.c_str(), O_RDONLY);
    EXPECT_GE(fd, 0) << name;
    const std::string s = set.find_descriptor_file(platform::descriptor_identity(fd));
    close(fd);
    return s;
  };
  EXPECT_EQ(found(noted), noted);
  EXPECT_EQ(found(other), "");
  EXPECT_EQ(found("/dev/null"), "");
  // made after it was noted, under another name linked to it
  std::ofstream(dir.file("made.las")) << "points";
  ASSERT_EQ(0, link(dir.file("made.las").c_str(), later.c_str()));
  EXPECT_EQ(found(dir.file("made.las")), later);
}
