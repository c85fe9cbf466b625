// Finding the dictionaries of a folder and naming them: which names the
// listing takes and in what order, which files the catalog keeps, and the
// folder with and without its trailing separator.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/dictionary_test_support.h"

namespace {

class DiscoveryTest : public DictionaryFileTest {
 protected:
  void SetUp() override {
    ASSERT_FALSE(m_dir.Path().empty());
    TestDictionary x = FruitDictionary();
    x.name = "X dictionary";
    Write(x, "x.pdb");
    TestDictionary y = FruitDictionary();
    y.name = "Y dictionary";
    Write(y, "Y.PDB");
    TestDictionary book = FruitDictionary();
    book.creator = "BOOK";
    Write(book, "other.pdb");
    // Header and creator right, record list gone: the catalog does not
    // look further.
    Bytes damaged = MakeBytes(x);
    damaged.resize(kPdbHeaderSize);
    WriteFile(damaged, "damaged.Pdb");
    WriteFile(Bytes(71, 'v'), "short.pdb");
    WriteFile(MakeBytes(x), "notes.txt");
    WriteFile(MakeBytes(x), "x.pdb.bak");
    WriteFile(MakeBytes(x), "pdb");
    ASSERT_EQ(::mkdir(m_dir.File("z.pdb").c_str(), 0755), 0);
    // A named pipe with no writer: reading its header would wait forever.
    ASSERT_EQ(::mkfifo(m_dir.File("pipe.pdb").c_str(), 0644), 0);
  }
};

TEST_F(DiscoveryTest, ListsEveryPdbNameInByteOrderWithoutRegardToCase) {
  for (const std::string& folder : {m_dir.Path(), m_dir.Path() + "/"}) {
    SCOPED_TRACE(folder);
    std::vector<std::string> list = {"left over"};
    CDictionary::ListDictionaryFiles(&folder, list);
    const std::string dir = m_dir.Path() + "/";
    // Upper case sorts first in byte order; the folder is listed too, and
    // nothing is opened to decide.
    EXPECT_EQ(list,
              (std::vector<std::string>{dir + "Y.PDB", dir + "damaged.Pdb", dir + "other.pdb",
                                        dir + "pipe.pdb", dir + "short.pdb", dir + "x.pdb", dir + "z.pdb"}));
  }
}

TEST_F(DiscoveryTest, TheCatalogNamesTheFilesWhoseHeaderSaysVoca) {
  for (const std::string& folder : {m_dir.Path(), m_dir.Path() + "/"}) {
    SCOPED_TRACE(folder);
    DictionaryCatalog catalog = {{"/stale/entry.pdb", u"Stale"}};
    CDictionary::BuildDictionaryCatalog(catalog, &folder, Cp(1252));
    const std::string dir = m_dir.Path() + "/";
    EXPECT_EQ(catalog, (DictionaryCatalog{{dir + "Y.PDB", u"Y dictionary"},
                                          {dir + "damaged.Pdb", u"X dictionary"},
                                          {dir + "x.pdb", u"X dictionary"}}));
  }
}

TEST_F(DiscoveryTest, ACatalogNameIsTheNameTheOpenGives) {
  const std::string folder = m_dir.Path();
  DictionaryCatalog catalog;
  CDictionary::BuildDictionaryCatalog(catalog, &folder, Cp(1252));
  CDictionary d(Cp(1252));
  ASSERT_TRUE(d.Open(folder + "/x.pdb"));
  EXPECT_EQ(catalog.at(d.GetPath()), d.GetName());
  // The damaged file is named, but does not open.
  EXPECT_FALSE(d.Open(folder + "/damaged.Pdb"));
  EXPECT_EQ(d.LastOpenError(), OpenError::RecordListCutShort);
}

TEST_F(DiscoveryTest, AFolderThatCannotBeReadGivesNothing) {
  const std::string missing = m_dir.File("no such folder");
  std::vector<std::string> list = {"left over"};
  CDictionary::ListDictionaryFiles(&missing, list);
  EXPECT_TRUE(list.empty());
  DictionaryCatalog catalog = {{"/stale/entry.pdb", u"Stale"}};
  CDictionary::BuildDictionaryCatalog(catalog, &missing, Cp(1252));
  EXPECT_TRUE(catalog.empty());
}

TEST_F(DictionaryFileTest, CatalogNamesFollowTheNameFieldAndTheCodePage) {
  const struct {
    const char* file;
    std::string name;
    std::u16string expected;
  } files[] = {
      {"a.pdb", "Same name", u"Same name"},
      {"b.pdb", "Same name", u"Same name"},
      {"c.pdb", "", u""},
      {"d.pdb", std::string(32, 'N'), std::u16string(32, u'N')},
      {"e.pdb", "\xD0\xF3\xF1\xF1\xEA\xE8\xE9", u"Русский"},
  };
  DictionaryCatalog expected;
  for (const auto& f : files) {
    TestDictionary dictionary = FruitDictionary();
    dictionary.name = f.name;
    Write(dictionary, f.file);
    expected[m_dir.File(f.file)] = f.expected;
  }
  const std::string folder = m_dir.Path();
  DictionaryCatalog catalog;
  CDictionary::BuildDictionaryCatalog(catalog, &folder, Cp(1251));
  EXPECT_EQ(catalog, expected);
}

TEST(ProgramFolderTest, WithoutAFolderTheProgramsOwnIsSearched) {
  const std::string exe = ExecutablePath();
  ASSERT_FALSE(exe.empty());
  const std::string folder = exe.substr(0, exe.rfind('/') + 1);
  std::vector<std::string> own, given;
  CDictionary::ListDictionaryFiles(nullptr, own);
  CDictionary::ListDictionaryFiles(&folder, given);
  EXPECT_EQ(own, given);
  for (const std::string& path : own) EXPECT_EQ(path.rfind(folder, 0), 0u) << path;
}

}  // namespace
