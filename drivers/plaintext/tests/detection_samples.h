// Sample texts in UTF-8, one per language, that the detection tests encode in the character
// sets the detector knows.
#pragma once

#include <map>
#include <string>

namespace plaintext_test {

// Returns the one shared table of samples, keyed by language code (nineteen keys; zh and zh_tw
// hold the same sentence in simplified and traditional characters). The map is built once, on the
// first call, as a function-local static, and is never changed afterwards.
inline const std::map<std::string, std::string>& detectionSamples()
{
    // Each text must fit every set the detection test pairs it with: the test's iconv encoder
    // stops at the first character a set cannot hold and keeps only what came before, so a new
    // word outside that set shortens the bytes and can change the detector's answer. The English
    // text is plain ASCII; the Hebrew one is in logical order and is reversed by the test for
    // ISO-8859-8; the French one ends with the euro sign, which CP1252 has and ISO-8859-1 lacks.
    static const std::map<std::string, std::string> samples = {
        {"en", "The quick brown fox jumps over the lazy dog. Every morning the old fisherman "
               "walked down to the harbour, checked his nets and talked with the other men about "
               "the weather, the price of fish and the news from the town."},
        {"ru", "Каждое утро старый рыбак спускался к "
               "гавани, проверял свои сети и разговаривал с "
               "другими мужчинами о погоде, о цене рыбы и о "
               "новостях из города. Жизнь в маленьком "
               "посёлке текла медленно, но никто не "
               "жаловался на скуку, потому что работы "
               "хватало всем."},
        {"el", "Κάθε πρωί ο γέρος ψαράς κατέβαινε στο "
               "λιμάνι, έλεγχε τα δίχτυα του και μιλούσε με "
               "τους άλλους άντρες για τον καιρό, για την "
               "τιμή του ψαριού και για τα νέα από την πόλη. "
               "Η ζωή στο μικρό χωριό κυλούσε αργά, αλλά "
               "κανείς δεν παραπονιόταν."},
        {"he", "בכל בוקר ירד הדייג הזקן אל הנמל, בדק את "
               "הרשתות שלו ושוחח עם האנשים האחרים על מזג "
               "האוויר, על מחיר הדגים ועל החדשות מהעיר. "
               "החיים בכפר הקטן זרמו לאט, אבל איש לא התלונן "
               "על שעמום, כי הייתה עבודה לכולם."},
        {"ar", "كل صباح كان الصياد العجوز ينزل إلى الميناء، "
               "ويفحص شباكه ويتحدث مع الرجال الآخرين عن "
               "الطقس وعن سعر السمك وعن الأخبار القادمة من "
               "المدينة. كانت الحياة في القرية الصغيرة تمضي "
               "ببطء، لكن أحدا لم يشتك من الملل لأن العمل "
               "كان كثيرا."},
        {"th", "ทุกเช้าชาวประมงชราจะเดินลงไปที่ท่าเรือ "
               "ตรวจดูอวนของเขา "
               "และพูดคุยกับชายคนอื่น ๆ "
               "เรื่องอากาศ ราคาปลา "
               "และข่าวจากในเมือง "
               "ชีวิตในหมู่บ้านเล็ก ๆ "
               "ดำเนินไปอย่างช้า ๆ "
               "แต่ไม่มีใครบ่นว่าเบื่อ "
               "เพราะมีงานให้ทำสำหรับทุกคน"},
        {"vi", "Mỗi buổi sáng, người đánh cá già đi xuống bến cảng, kiểm "
               "tra lưới của mình và nói chuyện với những người đàn ông "
               "khác về thời tiết, giá cá và tin tức từ thị trấn. Cuộc "
               "sống ở ngôi làng nhỏ trôi qua chậm rãi, nhưng không ai phàn nàn "
               "về sự buồn chán."},
        {"tr", "Her sabah yaşlı balıkçı limana iner, ağlarını kontrol eder ve diğer "
               "adamlarla havadan, balığın fiyatından ve şehirden gelen haberlerden "
               "konuşurdu. Küçük köydeki hayat yavaş akıyordu, ama kimse can "
               "sıkıntısından şikâyet etmiyordu, çünkü herkese yetecek kadar iş "
               "vardı."},
        {"eo", "Ĉiun matenon la maljuna fiŝkaptisto iris al la haveno, kontrolis siajn retojn "
               "kaj babilis kun la aliaj viroj pri la vetero, la prezo de fiŝoj kaj la novaĵoj "
               "el la urbo. La vivo en la malgranda vilaĝo fluis malrapide, sed neniu plendis "
               "pri enuo, ĉar estis sufiĉe da laboro por ĉiuj."},
        {"cs", "Každé ráno starý rybář sestoupil do přístavu, zkontroloval své sítě a "
               "mluvil s ostatními muži o počasí, o ceně ryb a o zprávách z města. "
               "Život v malé vesnici plynul pomalu, ale nikdo si nestěžoval na nudu, "
               "protože práce bylo dost pro všechny."},
        {"ro", "În fiecare dimineață, bătrânul pescar cobora în port, își verifica "
               "plasele și stătea de vorbă cu ceilalți bărbați despre vreme, despre "
               "prețul peștelui și despre știrile din oraș. Viața în satul mic curgea "
               "încet, dar nimeni nu se plângea de plictiseală, fiindcă era de lucru pentru "
               "toți."},
        {"lv", "Katru rītu vecais zvejnieks nokāpa ostā, pārbaudīja savus tīklus un "
               "runāja ar citiem vīriem par laikapstākļiem, zivju cenu un ziņām no "
               "pilsētas. Dzīve mazajā ciemā ritēja lēni, bet neviens nesūdzējās par "
               "garlaicību, jo darba pietika visiem."},
        {"de", "Jeden Morgen ging der alte Fischer hinunter zum Hafen, prüfte seine Netze und "
               "sprach mit den anderen Männern über das Wetter, über den Preis der Fische und "
               "über die Neuigkeiten aus der Stadt. Das Leben im kleinen Dorf verlief langsam, "
               "aber niemand beklagte sich über Langeweile, denn es gab genug Arbeit für alle."},
        {"fr", "Chaque matin, le vieux pêcheur descendait au port, vérifiait ses filets et "
               "bavardait avec les autres hommes du temps qu'il faisait, du prix du poisson et "
               "des nouvelles de la ville. La vie au petit village s'écoulait lentement, mais "
               "personne ne se plaignait de l'ennui, car il y avait du travail pour tout le "
               "monde. Ça coûte 5 €."},
        {"da", "Hver morgen gik den gamle fisker ned til havnen, så til sine net og talte med "
               "de andre mænd om vejret, om prisen på fisk og om nyhederne fra byen. Livet i "
               "den lille landsby gik langsomt, men ingen klagede over kedsomhed, for der var "
               "arbejde nok til alle på øen."},
        {"ja", "毎朝、年老いた漁師は港へ下りて行き、網を確かめ、ほかの男たちと天気や魚の値段、町か"
               "らの知らせについて話をした。小さな村の暮らしはゆっくりと流れていたが、退屈だと不平"
               "を言う者はいなかった。誰にでも十分な仕事があったからである。"},
        {"zh",
         "每天早上，老渔夫都会走到港口，检查他的渔网，和其他男人谈论天气、鱼的价格以及城里传来的消"
         "息。小村庄里的生活过得很慢，但是没有人抱怨无聊，因为每个人都有足够的工作可做。"},
        {"zh_tw",
         "每天早上，老漁夫都會走到港口，檢查他的漁網，和其他男人談論天氣、魚的價格以及城裡傳來的消"
         "息。小村莊裡的生活過得很慢，但是沒有人抱怨無聊，因為每個人都有足夠的工作可做。"},
        {"ko", "매일 아침 늙은 어부는 항구로 내려가 그물을 살펴보고 다른 "
               "남자들과 날씨와 생선 값과 도시에서 온 소식에 대해 "
               "이야기를 나누었다. 작은 마을의 삶은 천천히 흘러갔지만 "
               "아무도 지루하다고 불평하지 않았다. 모두에게 충분한 일이 "
               "있었기 때문이다."},
    };
    // Callers look samples up with at(), which throws std::out_of_range for a code not listed.
    return samples;
}

}  // namespace plaintext_test
