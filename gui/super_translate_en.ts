<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en_US" sourcelanguage="ru_RU">
<context>
    <name>t</name>
    <message>
        <source>Tarnis</source>
        <translation>Tarnis</translation>
    </message>
    <message>
        <source>Файл</source>
        <translation>File</translation>
    </message>
    <message>
        <source>Режим</source>
        <translation>Mode</translation>
    </message>
    <message>
        <source>Точки</source>
        <translation>Points</translation>
    </message>
    <message>
        <source>Измерения</source>
        <translation>Measurements</translation>
    </message>
    <message>
        <source>Справка</source>
        <translation>Help</translation>
    </message>
    <message>
        <source>Режимы</source>
        <translation>Modes</translation>
    </message>
    <message>
        <source>Плата</source>
        <translation>Board</translation>
    </message>
    <message>
        <source>График</source>
        <translation>Plot</translation>
    </message>
    <message>
        <source>Частота</source>
        <translation>Frequency</translation>
    </message>
    <message>
        <source>Напряжение</source>
        <translation>Voltage</translation>
    </message>
    <message>
        <source>Чувствительность</source>
        <translation>Sensitivity</translation>
    </message>
    <message>
        <source>Различие</source>
        <translation>Difference</translation>
    </message>
    <message>
        <source>-</source>
        <translation>-</translation>
    </message>
    <message>
        <source>Комментарий к точке</source>
        <translation>Point comment</translation>
    </message>
    <message>
        <source>Комментарий к текущей точке</source>
        <translation>Comment on the current point</translation>
    </message>
    <message>
        <source>Сохранить комментарий</source>
        <translation>Save comment</translation>
    </message>
    <message>
        <source>Сравнение</source>
        <translation>Compare</translation>
    </message>
    <message>
        <source>Режим сравнения двух плат</source>
        <translation>Comparison of two boards</translation>
    </message>
    <message>
        <source>Запись</source>
        <translation>Write</translation>
    </message>
    <message>
        <source>Режим записи плана тестирования</source>
        <translation>Writing a test plan</translation>
    </message>
    <message>
        <source>Тестирование</source>
        <translation>Test</translation>
    </message>
    <message>
        <source>Режим тестирования по плану</source>
        <translation>Testing by the plan</translation>
    </message>
    <message>
        <source>Настройки</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>Порог, файлы настроек, калибровка</source>
        <translation>Threshold, settings files, calibration</translation>
    </message>
    <message>
        <source>Подбор параметров</source>
        <translation>Find settings</translation>
    </message>
    <message>
        <source>Поиск оптимальных параметров измерения</source>
        <translation>Search for the optimal measurement settings</translation>
    </message>
    <message>
        <source>Поставить метку</source>
        <translation>Add marker</translation>
    </message>
    <message>
        <source>Щелчок по графику ставит метку</source>
        <translation>A click on the plot adds a marker</translation>
    </message>
    <message>
        <source>Удалить метку</source>
        <translation>Remove marker</translation>
    </message>
    <message>
        <source>Щелчок по метке удаляет её</source>
        <translation>A click on a marker removes it</translation>
    </message>
    <message>
        <source>Заморозить A</source>
        <translation>Freeze A</translation>
    </message>
    <message>
        <source>Остановить кривую A (тест)</source>
        <translation>Stop curve A (test)</translation>
    </message>
    <message>
        <source>Заморозить B</source>
        <translation>Freeze B</translation>
    </message>
    <message>
        <source>Остановить кривую B (эталон)</source>
        <translation>Stop curve B (reference)</translation>
    </message>
    <message>
        <source>Скрыть A</source>
        <translation>Hide A</translation>
    </message>
    <message>
        <source>Не показывать кривую A (тест)</source>
        <translation>Do not show curve A (test)</translation>
    </message>
    <message>
        <source>Скрыть B</source>
        <translation>Hide B</translation>
    </message>
    <message>
        <source>Не показывать кривую B (эталон)</source>
        <translation>Do not show curve B (reference)</translation>
    </message>
    <message>
        <source>Звук</source>
        <translation>Sound</translation>
    </message>
    <message>
        <source>Звуковое сопровождение</source>
        <translation>Sound feedback</translation>
    </message>
    <message>
        <source>Снимок экрана</source>
        <translation>Screenshot</translation>
    </message>
    <message>
        <source>Сохранить снимок окна в PNG</source>
        <translation>Save a picture of the window as PNG</translation>
    </message>
    <message>
        <source>Ctrl+P</source>
        <translation>Ctrl+P</translation>
    </message>
    <message>
        <source>О программе</source>
        <translation>About</translation>
    </message>
    <message>
        <source>Справка о программе</source>
        <translation>About the program</translation>
    </message>
    <message>
        <source>F1</source>
        <translation>F1</translation>
    </message>
    <message>
        <source>Открыть плату</source>
        <translation>Open board</translation>
    </message>
    <message>
        <source>Загрузить файл платы</source>
        <translation>Load a board file</translation>
    </message>
    <message>
        <source>Ctrl+O</source>
        <translation>Ctrl+O</translation>
    </message>
    <message>
        <source>Новая плата</source>
        <translation>New board</translation>
    </message>
    <message>
        <source>Создать новую плату</source>
        <translation>Create a new board</translation>
    </message>
    <message>
        <source>Ctrl+1</source>
        <translation>Ctrl+1</translation>
    </message>
    <message>
        <source>Ctrl+2</source>
        <translation>Ctrl+2</translation>
    </message>
    <message>
        <source>Ctrl+3</source>
        <translation>Ctrl+3</translation>
    </message>
    <message>
        <source>Ctrl+Q</source>
        <translation>Ctrl+Q</translation>
    </message>
    <message>
        <source>Del</source>
        <translation>Del</translation>
    </message>
    <message>
        <source>Ctrl+N</source>
        <translation>Ctrl+N</translation>
    </message>
    <message>
        <source>Сохранить плату</source>
        <translation>Save board</translation>
    </message>
    <message>
        <source>Ctrl+S</source>
        <translation>Ctrl+S</translation>
    </message>
    <message>
        <source>Сохранить как</source>
        <translation>Save as</translation>
    </message>
    <message>
        <source>Сохранить плату под новым именем</source>
        <translation>Save the board under a new name</translation>
    </message>
    <message>
        <source>Ctrl+Shift+S</source>
        <translation>Ctrl+Shift+S</translation>
    </message>
    <message>
        <source>Изображение платы</source>
        <translation>Board image</translation>
    </message>
    <message>
        <source>Загрузить изображение платы</source>
        <translation>Load a board image</translation>
    </message>
    <message>
        <source>Окно платы</source>
        <translation>Board window</translation>
    </message>
    <message>
        <source>Показать окно платы</source>
        <translation>Show the board window</translation>
    </message>
    <message>
        <source>Предыдущая точка</source>
        <translation>Previous point</translation>
    </message>
    <message>
        <source>PgUp</source>
        <translation>PgUp</translation>
    </message>
    <message>
        <source>Следующая точка</source>
        <translation>Next point</translation>
    </message>
    <message>
        <source>PgDown</source>
        <translation>PgDown</translation>
    </message>
    <message>
        <source>Новая точка</source>
        <translation>New point</translation>
    </message>
    <message>
        <source>Добавить точку в центре окна платы</source>
        <translation>Add a point in the centre of the board window</translation>
    </message>
    <message>
        <source>Сохранить точку</source>
        <translation>Save point</translation>
    </message>
    <message>
        <source>Сохранить текущую кривую как эталон точки</source>
        <translation>Store the current curve as the point's reference</translation>
    </message>
    <message>
        <source>Ctrl+Return</source>
        <translation>Ctrl+Return</translation>
    </message>
    <message>
        <source>Порог различия</source>
        <translation>Difference threshold</translation>
    </message>
    <message>
        <source>Уменьшить порог</source>
        <translation>Lower the threshold</translation>
    </message>
    <message>
        <source>Порог в процентах, от 0 до 100</source>
        <translation>Threshold in percent, 0 to 100</translation>
    </message>
    <message>
        <source>+</source>
        <translation>+</translation>
    </message>
    <message>
        <source>Увеличить порог</source>
        <translation>Raise the threshold</translation>
    </message>
    <message>
        <source>Автокалибровка</source>
        <translation>Auto-calibration</translation>
    </message>
    <message>
        <source>Загрузить настройки</source>
        <translation>Load settings</translation>
    </message>
    <message>
        <source>Сохранить настройки</source>
        <translation>Save settings</translation>
    </message>
    <message>
        <source>Применить</source>
        <translation>Apply</translation>
    </message>
    <message>
        <source>Отмена</source>
        <translation>Cancel</translation>
    </message>
    <message>
        <source>Внимание</source>
        <translation>Attention</translation>
    </message>
    <message>
        <source>Сохранить изменения в файл?</source>
        <translation>Save the changes to a file?</translation>
    </message>
    <message>
        <source>Да</source>
        <translation>Yes</translation>
    </message>
    <message>
        <source>Нет</source>
        <translation>No</translation>
    </message>
    <message>
        <source>Сохранить ВАХ</source>
        <translation>Save IV curve</translation>
    </message>
    <message>
        <source>Ошибка</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Не удалось сохранить изображение</source>
        <translation>The picture could not be saved</translation>
    </message>
    <message>
        <source>Программное обеспечение для работы с устройствами линейки Tarnis, предназначенными для ручного поиска неисправностей на печатных платах с помощью ручных щупов. Подробнее о продукте: </source>
        <translation>Software for the devices of the Tarnis line, made for manual fault finding on printed circuit boards with hand-held probes. More about the product: </translation>
    </message>
    <message>
        <source>Перейти</source>
        <translation>Go</translation>
    </message>
    <message>
        <source>Точки POINTS_PARAM не содержат сохраненных измерений. Для сохранения плана тестирования все точки должны содержать сохраненные измерения</source>
        <translation>Points POINTS_PARAM have no stored measurements. To save a test plan, every point must have a stored measurement</translation>
    </message>
    <message>
        <source>Точка POINTS_PARAM не содержит сохраненных измерений. Для сохранения плана тестирования все точки должны содержать сохраненные измерения</source>
        <translation>Point POINTS_PARAM has no stored measurements. To save a test plan, every point must have a stored measurement</translation>
    </message>
    <message>
        <source>Не удалось создать папку</source>
        <translation>The folder could not be created</translation>
    </message>
    <message>
        <source>Нет измеренной кривой для сохранения в точке</source>
        <translation>No measured curve to store at the point</translation>
    </message>
    <message>
        <source>Измеритель не принял настройки</source>
        <translation>The measurer did not accept the settings</translation>
    </message>
    <message>
        <source>Подбор параметров не удался</source>
        <translation>The settings search failed</translation>
    </message>
    <message>
        <source>Восстановить несохранённую плату?</source>
        <translation>Restore the unsaved board?</translation>
    </message>
    <message>
        <source>Недавние платы</source>
        <translation>Recent boards</translation>
    </message>
    <message>
        <source>Выход</source>
        <translation>Exit</translation>
    </message>
    <message>
        <source>Удалить точку</source>
        <translation>Delete point</translation>
    </message>
    <message>
        <source>Удалить текущую точку</source>
        <translation>Delete the current point</translation>
    </message>
    <message>
        <source>Правка</source>
        <translation>Edit</translation>
    </message>
    <message>
        <source>Отменить</source>
        <translation>Undo</translation>
    </message>
    <message>
        <source>Повторить</source>
        <translation>Redo</translation>
    </message>
    <message>
        <source>Плата сохранена: </source>
        <translation>Board saved: </translation>
    </message>
    <message>
        <source>Перемещение точки</source>
        <translation>Move point</translation>
    </message>
    <message>
        <source>Комментарий</source>
        <translation>Comment</translation>
    </message>
    <message>
        <source>Не удалось сохранить плату</source>
        <translation>The board could not be saved</translation>
    </message>
    <message>
        <source>Формат файла не подходит</source>
        <translation>The file format does not fit</translation>
    </message>
    <message>
        <source>Открыть изображение платы</source>
        <translation>Open board image</translation>
    </message>
    <message>
        <source>Не удалось открыть изображение</source>
        <translation>The image could not be opened</translation>
    </message>
    <message>
        <source>Открытие изображения платы</source>
        <translation>Opening the board image</translation>
    </message>
    <message>
        <source>Для данной платы изображение не задано!</source>
        <translation>This board has no image!</translation>
    </message>
    <message>
        <source>НЕТ ПОДКЛЮЧЕНИЯ</source>
        <translation>NO CONNECTION</translation>
    </message>
    <message>
        <source>Ошибка открытия точки</source>
        <translation>Error opening point</translation>
    </message>
    <message>
        <source>Неверный формат номера точки. Номер точки может принимать только целочисленное значение!</source>
        <translation>Wrong point number format. A point number can only be a whole number!</translation>
    </message>
    <message>
        <source>Точка с таким номером не найдена на данной плате.</source>
        <translation>There is no point with this number on this board.</translation>
    </message>
    <message>
        <source>Открыть файл</source>
        <translation>Open file</translation>
    </message>
    <message>
        <source>Не удалось загрузить файл настроек</source>
        <translation>The settings file could not be loaded</translation>
    </message>
    <message>
        <source>Сохранить файл</source>
        <translation>Save file</translation>
    </message>
    <message>
        <source>Не удалось сохранить файл настроек</source>
        <translation>The settings file could not be saved</translation>
    </message>
    <message>
        <source>Файл %1 уже существует. Заменить его?</source>
        <translation>The file %1 already exists. Replace it?</translation>
    </message>
    <message>
        <source>Этот файл нужен программе, настройки в него не записываются</source>
        <translation>The program needs this file; settings are not written into it</translation>
    </message>
    <message>
        <source>Не удалось сохранить выбранные настройки</source>
        <translation>The chosen settings could not be saved for the next start</translation>
    </message>
    <message>
        <source>U = %1 В, I = %2 мА</source>
        <translation>U = %1 V, I = %2 mA</translation>
    </message>
    <message>
        <source>
Напряжение (В)</source>
        <translation>
Voltage (V)</translation>
    </message>
    <message>
        <source>Ток (мА)
</source>
        <translation>Current (mA)
</translation>
    </message>
    <message>
        <source>  Напряжение: </source>
        <translation>  Voltage: </translation>
    </message>
    <message>
        <source> В / дел.</source>
        <translation> V / div.</translation>
    </message>
    <message>
        <source>Ампл. проб. сигнала: </source>
        <translation>Probe signal ampl.: </translation>
    </message>
    <message>
        <source> B</source>
        <translation> V</translation>
    </message>
    <message>
        <source>Частота: </source>
        <translation>Frequency: </translation>
    </message>
    <message>
        <source> Гц</source>
        <translation> Hz</translation>
    </message>
    <message>
        <source>  Ток: </source>
        <translation>  Current: </translation>
    </message>
    <message>
        <source> мА / дел.</source>
        <translation> mA / div.</translation>
    </message>
    <message>
        <source>Чувствительность: </source>
        <translation>Sensitivity: </translation>
    </message>
    <message>
        <source>Различие: </source>
        <translation>Difference: </translation>
    </message>
    <message>
        <source>похоже на обрыв</source>
        <translation>looks like an open</translation>
    </message>
    <message>
        <source>похоже на короткое замыкание</source>
        <translation>looks like a short</translation>
    </message>
    <message>
        <source>сопротивление больше эталона</source>
        <translation>resistance higher than the reference</translation>
    </message>
    <message>
        <source>сопротивление меньше эталона</source>
        <translation>resistance lower than the reference</translation>
    </message>
    <message>
        <source>ёмкость больше эталона</source>
        <translation>capacitance higher than the reference</translation>
    </message>
    <message>
        <source>ёмкость меньше эталона</source>
        <translation>capacitance lower than the reference</translation>
    </message>
    <message>
        <source>напряжение пробоя выше эталона</source>
        <translation>breakdown voltage higher than the reference</translation>
    </message>
    <message>
        <source>напряжение пробоя ниже эталона</source>
        <translation>breakdown voltage lower than the reference</translation>
    </message>
    <message>
        <source>номинал больше эталона</source>
        <translation>value higher than the reference</translation>
    </message>
    <message>
        <source>номинал меньше эталона</source>
        <translation>value lower than the reference</translation>
    </message>
    <message>
        <source>похоже на утечку перехода</source>
        <translation>junction looks leaky</translation>
    </message>
    <message>
        <source>похоже на деталь другого типа</source>
        <translation>looks like a different kind of part</translation>
    </message>
    <message>
        <source>похоже на плохой контакт щупа</source>
        <translation>looks like a bad probe contact</translation>
    </message>
    <message>
        <source>причина не ясна</source>
        <translation>cause unclear</translation>
    </message>
    <message>
        <source>не записана</source>
        <translation>not recorded</translation>
    </message>
    <message>
        <source>норма</source>
        <translation>pass</translation>
    </message>
    <message>
        <source>подозрение</source>
        <translation>suspect</translation>
    </message>
    <message>
        <source>отказ</source>
        <translation>fail</translation>
    </message>
    <message>
        <source>Точка</source>
        <translation>Point</translation>
    </message>
    <message>
        <source>Элемент</source>
        <translation>Component</translation>
    </message>
    <message>
        <source>Вывод</source>
        <translation>Pin</translation>
    </message>
    <message>
        <source>Различие, %</source>
        <translation>Difference, %</translation>
    </message>
    <message>
        <source>Вердикт</source>
        <translation>Verdict</translation>
    </message>
    <message>
        <source>Серийный номер</source>
        <translation>Serial number</translation>
    </message>
    <message>
        <source>Стр.</source>
        <translation>Page</translation>
    </message>
    <message>
        <source>Отчёт о проверке платы</source>
        <translation>Board test report</translation>
    </message>
    <message>
        <source>Оператор</source>
        <translation>Operator</translation>
    </message>
    <message>
        <source>Дата</source>
        <translation>Date</translation>
    </message>
    <message>
        <source>Пороги</source>
        <translation>Thresholds</translation>
    </message>
    <message>
        <source>подозрение от %1, отказ от %2</source>
        <translation>suspect from %1, fail from %2</translation>
    </message>
    <message>
        <source>Проверка</source>
        <translation>Run</translation>
    </message>
    <message>
        <source>Итог</source>
        <translation>Summary</translation>
    </message>
    <message>
        <source>Кривые точек с отказом и подозрением</source>
        <translation>Curves of failed and suspect points</translation>
    </message>
    <message>
        <source>Точка %1</source>
        <translation>Point %1</translation>
    </message>
    <message>
        <source>вывод %1</source>
        <translation>pin %1</translation>
    </message>
    <message>
        <source>Напряжение (В)</source>
        <translation>Voltage (V)</translation>
    </message>
    <message>
        <source>Ток (мА)</source>
        <translation>Current (mA)</translation>
    </message>
    <message>
        <source>симулированные измерители</source>
        <translation>simulated measurers</translation>
    </message>
    <message>
        <source>Базу проверок нельзя открыть или записать; доска и её точки не затронуты</source>
        <translation>The run database cannot be opened or written; the board and its points are unaffected</translation>
    </message>
    <message>
        <source>Годных %1 · Подозрительных %2 · Отказов %3 · Не записано %4</source>
        <translation>Pass %1 · Suspect %2 · Fail %3 · Not recorded %4</translation>
    </message>
    <message>
        <source>Годных</source>
        <translation>Pass</translation>
    </message>
    <message>
        <source>Завершить проверку</source>
        <translation>End run</translation>
    </message>
    <message>
        <source>Закрыть</source>
        <translation>Close</translation>
    </message>
    <message>
        <source>Записать результат</source>
        <translation>Record result</translation>
    </message>
    <message>
        <source>Начать проверку</source>
        <translation>Start run</translation>
    </message>
    <message>
        <source>Не записано точек: %1. Завершить проверку?</source>
        <translation>%1 points not recorded. End the run anyway?</translation>
    </message>
    <message>
        <source>Не записано</source>
        <translation>Not recorded</translation>
    </message>
    <message>
        <source>Не удалось записать отчёт</source>
        <translation>Could not write the report</translation>
    </message>
    <message>
        <source>Нет измерения этой точки: дождитесь кривой и повторите</source>
        <translation>No measurement of this point yet: wait for the curve and try again</translation>
    </message>
    <message>
        <source>Отказов</source>
        <translation>Fail</translation>
    </message>
    <message>
        <source>Откройте проверку, чтобы сделать отчёт</source>
        <translation>Open a run to make its report</translation>
    </message>
    <message>
        <source>Открыть</source>
        <translation>Open</translation>
    </message>
    <message>
        <source>Отчёт записан: %1, %2</source>
        <translation>Report written: %1, %2</translation>
    </message>
    <message>
        <source>Отчёт о проверке</source>
        <translation>Run report</translation>
    </message>
    <message>
        <source>Отчёт</source>
        <translation>Report</translation>
    </message>
    <message>
        <source>Отчёт...</source>
        <translation>Report...</translation>
    </message>
    <message>
        <source>Оценка</source>
        <translation>Score</translation>
    </message>
    <message>
        <source>Ошибка базы проверок</source>
        <translation>Run database error</translation>
    </message>
    <message>
        <source>База недоступна: результаты сохраняются локально</source>
        <translation>Database unreachable: results are kept locally</translation>
    </message>
    <message>
        <source>Перенесено проверок: %1</source>
        <translation>Runs moved to the database: %1</translation>
    </message>
    <message>
        <source>Сначала частые неисправности</source>
        <translation>Most often faulty first</translation>
    </message>
    <message>
        <source>Файл очереди проверок не читается и отложен: %1</source>
        <translation>The run queue file cannot be read and was set aside: %1</translation>
    </message>
    <message>
        <source>Подозрительных</source>
        <translation>Suspect</translation>
    </message>
    <message>
        <source>Проверка завершена</source>
        <translation>Run ended</translation>
    </message>
    <message>
        <source>Проверка не начата</source>
        <translation>No run started</translation>
    </message>
    <message>
        <source>Проверки</source>
        <translation>Runs</translation>
    </message>
    <message>
        <source>Программа</source>
        <translation>Program</translation>
    </message>
    <message>
        <source>Результат</source>
        <translation>Result</translation>
    </message>
    <message>
        <source>Серийный номер (необязательно)</source>
        <translation>Serial number (optional)</translation>
    </message>
    <message>
        <source>Следующая не записанная</source>
        <translation>Next unrecorded</translation>
    </message>
    <message>
        <source>Следующая с отказом</source>
        <translation>Next failed or suspect</translation>
    </message>
    <message>
        <source>№ %1</source>
        <translation>No. %1</translation>
    </message>
    <message>
        <source>ОК</source>
        <translation>OK</translation>
    </message>
    <message>
        <source>Порог подозрения</source>
        <translation>Suspect threshold</translation>
    </message>
    <message>
        <source>Оценка от этого порога до порога различия — «подозрение»; в процентах, ниже порога различия</source>
        <translation>A score from this threshold up to the difference threshold is suspect; in percent, below the difference threshold</translation>
    </message>
    <message>
        <source>Порог подозрения должен быть ниже порога различия</source>
        <translation>The suspect threshold must be below the difference threshold</translation>
    </message>
    <message>
        <source>Подсказка</source>
        <translation>Hint</translation>
    </message>
    <message>
        <source>общие</source>
        <translation>global</translation>
    </message>
    <message>
        <source>свои %1/%2 %</source>
        <translation>own %1/%2 %</translation>
    </message>
    <message>
        <source>Добавить образец</source>
        <translation>Add sample</translation>
    </message>
    <message>
        <source>Сохранить текущую кривую как ещё один образец точки с исправной платы</source>
        <translation>Store the current curve as a further sample of the point from a good board</translation>
    </message>
    <message>
        <source>Сначала сохраните эталон точки</source>
        <translation>Store the point's reference first</translation>
    </message>
    <message>
        <source>Клавиши обхода</source>
        <translation>Walk keys</translation>
    </message>
    <message>
        <source>Щёлкните поле и нажмите клавишу или педаль</source>
        <translation>Click a field and press a key or the foot switch</translation>
    </message>
    <message>
        <source>Автозапись</source>
        <translation>Auto-record</translation>
    </message>
    <message>
        <source>Во время проверки точка записывается сама, когда кривая под щупом устойчива; перед следующей точкой щуп нужно поднять</source>
        <translation>During a test run a point is recorded by itself when the curve under the probe is steady; lift the probe before the next point</translation>
    </message>
    <message>
        <source>Кривая устойчива, с</source>
        <translation>Curve steady for, s</translation>
    </message>
    <message>
        <source>Пороги точки по образцам</source>
        <translation>Point thresholds from samples</translation>
    </message>
    <message>
        <source>Точка с эталоном и ещё двумя образцами получает свои пороги: разброс образцов, умноженный на запас</source>
        <translation>A point with a reference and two more samples gets thresholds of its own: the samples' spread times the margin</translation>
    </message>
    <message>
        <source>Запас к разбросу образцов, раз</source>
        <translation>Margin over the samples' spread, times</translation>
    </message>
    <message>
        <source>Порог различия не ниже, %</source>
        <translation>Difference threshold at least, %</translation>
    </message>
    <message>
        <source>Пороги точки могут быть выше общих</source>
        <translation>Point thresholds may exceed the global ones</translation>
    </message>
    <message>
        <source>нажмите клавишу</source>
        <translation>press a key</translation>
    </message>
    <message>
        <source>Для каждой команды обхода нужна клавиша</source>
        <translation>Every walk command needs a key</translation>
    </message>
    <message>
        <source>Нужна одна клавиша, а не несколько подряд: %1</source>
        <translation>One key is needed, not several in a row: %1</translation>
    </message>
    <message>
        <source>Клавиша %1 выбрана для двух команд обхода</source>
        <translation>The key %1 is chosen for two walk commands</translation>
    </message>
    <message>
        <source>Клавиша %1 уже занята другой командой</source>
        <translation>The key %1 is already used by another command</translation>
    </message>
    <message>
        <source>Время устойчивой кривой должно быть от %1 до %2 с</source>
        <translation>The steady curve time must be from %1 to %2 s</translation>
    </message>
    <message>
        <source>Запас к разбросу образцов должен быть от %1 до %2</source>
        <translation>The margin over the samples' spread must be from %1 to %2</translation>
    </message>
    <message>
        <source>Нижняя граница порога точки должна быть от 0 до 100 %</source>
        <translation>The lower bound of a point's threshold must be from 0 to 100 %</translation>
    </message>
    <message>
        <source>Точка записывается сама, когда кривая под щупом устойчива; перед следующей точкой щуп нужно поднять</source>
        <translation>A point is recorded by itself when the curve under the probe is steady; lift the probe before the next point</translation>
    </message>
    <message>
        <source>База данных</source>
        <translation>Database</translation>
    </message>
    <message>
        <source>Файл SQLite по умолчанию</source>
        <translation>The default SQLite file</translation>
    </message>
    <message>
        <source>Пусто — файл SQLite по умолчанию; иначе путь к файлу SQLite или адрес сервера PostgreSQL postgresql://пользователь@сервер:порт/база (можно ?sslmode=require)</source>
        <translation>Empty: the default SQLite file; otherwise the path of a SQLite file or the address of a PostgreSQL server postgresql://user@host:port/database (?sslmode=require may follow)</translation>
    </message>
    <message>
        <source>Пароль сюда не пишется: он берётся из ~/.pgpass или из файла, который называет PGPASSFILE</source>
        <translation>No password here: it is read from ~/.pgpass or from the file PGPASSFILE names</translation>
    </message>
    <message>
        <source>Эту базу проверок нельзя открыть; действует прежняя</source>
        <translation>This run database cannot be opened; the previous one stays in use</translation>
    </message>
    <message>
        <source>Частые неисправности</source>
        <translation>Frequent faults</translation>
    </message>
    <message>
        <source>Оттенить точки по доле проверок, в которых они были неисправны или подозрительны</source>
        <translation>Shade the points by the share of runs in which they were faulty or suspect</translation>
    </message>
</context>
</TS>
