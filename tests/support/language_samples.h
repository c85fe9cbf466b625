// Prose in a few languages, as small dictionaries in their Windows code
// pages: for the tests of finding a dictionary's code page from its text.
// Each sentence is an entry (its first word the headword), over three
// pages.
#pragma once

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "platform/code_page.h"
#include "tests/support/dictionary_fixture.h"

struct LanguageSample {
  const char* language;
  int codePage;
  const char* text;  // UTF-8, sentences ending in ". "
};

inline const LanguageSample kLanguageSamples[] = {
    {"Russian", 1251,
     "Утром над рекой поднимается густой туман, и старый мост почти не виден с берега. "
     "Рыбаки выходят из домов рано, пока солнце ещё не согрело воду. "
     "Дети идут в школу по узкой тропинке через берёзовую рощу. "
     "Зимой здесь бывает очень холодно, снег лежит до самой весны. "
     "Летом в деревню приезжают гости из города, чтобы отдохнуть от шума. "
     "Бабушка печёт пироги с капустой и угощает всех соседей. "
     "Вечером люди собираются на площади, разговаривают и поют песни. "
     "Молодой учитель рассказывает ученикам о звёздах и далёких планетах. "
     "В библиотеке хранятся старые книги, письма и фотографии прошлого века. "
     "Каждую субботу на рынке продают свежий хлеб, молоко, мёд и яблоки. "
     "Осенью листья желтеют, а птицы улетают на юг большими стаями. "
     "Дорога к соседнему селу идёт через поле, лес и маленький ручей. "
     "Врач приходит в больницу раньше всех и уходит последним. "
     "Мальчик мечтает стать капитаном и увидеть далёкие моря. "
     "Зелёные холмы тянутся до самого горизонта, где начинаются горы. "
     "Новый директор завода обещал построить для рабочих стадион и бассейн. "},
    {"Greek", 1253,
     "Το πρωί η θάλασσα είναι ήσυχη και οι ψαράδες ετοιμάζουν τις βάρκες τους. "
     "Στο μικρό χωριό όλοι γνωρίζουν ο ένας τον άλλον εδώ και πολλά χρόνια. "
     "Τα παιδιά πηγαίνουν στο σχολείο περπατώντας δίπλα στον παλιό ελαιώνα. "
     "Ο δάσκαλος μιλάει για την ιστορία της πόλης και για τους αρχαίους ναούς. "
     "Το καλοκαίρι έρχονται πολλοί επισκέπτες από την Αθήνα και από το εξωτερικό. "
     "Η γιαγιά φτιάχνει ψωμί στον φούρνο της αυλής κάθε Σάββατο. "
     "Το βράδυ οι άνθρωποι κάθονται στην πλατεία, πίνουν καφέ και συζητούν. "
     "Στη βιβλιοθήκη υπάρχουν παλιά βιβλία, γράμματα και φωτογραφίες. "
     "Τον χειμώνα φυσάει δυνατός άνεμος και τα κύματα χτυπούν το λιμάνι. "
     "Ο γιατρός του νησιού επισκέπτεται τους αρρώστους με το ποδήλατό του. "
     "Στην αγορά πουλάνε φρέσκα ψάρια, λάδι, μέλι, τυρί και πορτοκάλια. "
     "Ο δρόμος προς το μοναστήρι ανεβαίνει μέσα από πεύκα και βράχους. "
     "Το φθινόπωρο οι αγρότες μαζεύουν τις ελιές και τα σταφύλια. "
     "Ένα μικρό αγόρι ονειρεύεται να γίνει καπετάνιος μεγάλου πλοίου. "
     "Από την κορυφή του λόφου φαίνονται όλα τα γύρω νησιά. "
     "Ο νέος δήμαρχος υποσχέθηκε να χτίσει γήπεδο και πισίνα για τους νέους. "},
    {"Czech", 1250,
     "Ráno se nad řekou zvedá hustá mlha a starý most není ze břehu skoro vidět. "
     "Rybáři vycházejí z domů brzy, dokud slunce ještě neohřálo vodu. "
     "Děti chodí do školy po úzké cestě přes březový háj. "
     "V zimě tu bývá velmi chladno a sníh leží až do jara. "
     "V létě přijíždějí do vesnice hosté z města, aby si odpočinuli od hluku. "
     "Babička peče koláče s tvarohem a švestkami a hostí všechny sousedy. "
     "Večer se lidé scházejí na náměstí, povídají si a zpívají písně. "
     "Mladý učitel vypráví žákům o hvězdách a vzdálených planetách. "
     "V knihovně jsou uloženy staré knihy, dopisy a fotografie z minulého století. "
     "Každou sobotu se na trhu prodává čerstvý chléb, mléko, med a jablka. "
     "Na podzim listí žloutne a ptáci odlétají ve velkých hejnech na jih. "
     "Cesta do sousední vesnice vede přes pole, les a malý potůček. "
     "Lékař přichází do nemocnice dříve než ostatní a odchází poslední. "
     "Chlapec sní o tom, že se stane kapitánem a uvidí vzdálená moře. "
     "Zelené kopce se táhnou až k obzoru, kde začínají hory. "
     "Nový ředitel továrny slíbil dělníkům postavit hřiště a koupaliště. "},
    {"German", 1252,
     "Am Morgen liegt dichter Nebel über dem Fluss, und die alte Brücke ist vom Ufer kaum zu sehen. "
     "Die Fischer verlassen früh ihre Häuser, solange die Sonne das Wasser noch nicht gewärmt hat. "
     "Die Kinder gehen auf einem schmalen Pfad durch den Birkenwald zur Schule. "
     "Im Winter ist es hier sehr kalt, und der Schnee bleibt bis zum Frühling liegen. "
     "Im Sommer kommen Gäste aus der Stadt ins Dorf, um sich vom Lärm zu erholen. "
     "Die Großmutter bäckt Kuchen mit Äpfeln und lädt alle Nachbarn ein. "
     "Abends treffen sich die Leute auf dem Marktplatz, plaudern und singen Lieder. "
     "Der junge Lehrer erzählt den Schülern von Sternen und fernen Planeten. "
     "In der Bücherei werden alte Bücher, Briefe und Fotografien aus dem vorigen Jahrhundert aufbewahrt. "
     "Jeden Samstag verkauft man auf dem Markt frisches Brot, Milch, Honig und Äpfel. "
     "Im Herbst färben sich die Blätter gelb, und die Vögel ziehen in großen Schwärmen nach Süden. "
     "Der Weg ins Nachbardorf führt über Wiesen, durch den Wald und über einen kleinen Bach. "
     "Die Ärztin kommt als Erste ins Krankenhaus und geht als Letzte nach Hause. "
     "Ein Junge träumt davon, Kapitän zu werden und ferne Meere zu sehen. "
     "Grüne Hügel erstrecken sich bis zum Horizont, wo die Berge beginnen. "
     "Der neue Direktor der Fabrik versprach den Arbeitern einen Sportplatz und ein Schwimmbad. "},
};

// The sample as a dictionary in its code page: each sentence an entry
// whose headword is its first word, in byte order, over three pages.
inline TestDictionary LanguageDictionary(const LanguageSample& sample) {
  const CodePage codePage = *CodePage::FromNumber(sample.codePage);
  std::vector<DictEntry> entries;
  const std::string_view text = sample.text;
  for (std::size_t start = 0; start < text.size();) {
    std::size_t end = text.find(". ", start);
    if (end == std::string_view::npos) end = text.size();
    const std::string sentence(text.substr(start, end + 1 - start));
    const std::string headword = sentence.substr(0, sentence.find_first_of(" ,"));
    entries.push_back({codePage.Encode(Utf8ToUtf16(headword)), codePage.Encode(Utf8ToUtf16(sentence))});
    start = end + 2;
  }
  std::sort(entries.begin(), entries.end(),
            [](const DictEntry& a, const DictEntry& b) { return a.headword < b.headword; });
  TestDictionary d;
  d.name = sample.language;
  const std::size_t perPage = (entries.size() + 2) / 3;
  for (std::size_t i = 0; i < entries.size(); i += perPage) {
    const std::size_t end = std::min(entries.size(), i + perPage);
    d.pages.push_back({std::vector<DictEntry>(entries.begin() + static_cast<long>(i),
                                              entries.begin() + static_cast<long>(end)),
                       {}});
  }
  return d;
}
