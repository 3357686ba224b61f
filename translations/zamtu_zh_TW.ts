<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_TW" sourcelanguage="zh_CN">
<context>
    <name>Autostart</name>
    <message>
        <source>无法写入注册表：%1</source>
        <translation>無法寫入登錄檔：%1</translation>
    </message>
    <message>
        <source>无法删除：%1</source>
        <translation>無法刪除：%1</translation>
    </message>
    <message>
        <source>无法写入：%1</source>
        <translation>無法寫入：%1</translation>
    </message>
</context>
<context>
    <name>BandwidthSchedule</name>
    <message>
        <source>应为 [星期-]时:分,速率，如 Mon-08:00,512K、12:00,off、19:00,unlimited</source>
        <translation>應為 [星期-]時:分,速率，例如 Mon-08:00,512K、12:00,off、19:00,unlimited</translation>
    </message>
</context>
<context>
    <name>BatchRun</name>
    <message>
        <source>已完成 %1/%2</source>
        <translation>已完成 %1/%2</translation>
    </message>
    <message>
        <source>%1已停止：</source>
        <translation>%1已停止：</translation>
    </message>
    <message>
        <source>%1完毕：</source>
        <translation>%1完畢：</translation>
    </message>
    <message>
        <source>，用时 %1 秒</source>
        <translation>，耗時 %1 秒</translation>
    </message>
    <message>
        <source>第%1次重试：%2</source>
        <translation>第%1次重試：%2</translation>
    </message>
</context>
<context>
    <name>Command</name>
    <message>
        <source>没有记住的账号，请先运行：zamtu-batch login 用户名</source>
        <translation>沒有記住的帳號，請先執行：zamtu-batch login 使用者名稱</translation>
    </message>
    <message>
        <source>登录失败</source>
        <translation>登入失敗</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>%1：%2
%3详见 %1 --help</source>
        <translation>%1：%2
%3詳見 %1 --help</translation>
    </message>
    <message>
        <source>%1：日期应为 yyyy-MM-dd：%2</source>
        <translation>%1：日期應為 yyyy-MM-dd：%2</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>密碼：</translation>
    </message>
    <message>
        <source>没有读到密码</source>
        <translation>沒有讀到密碼</translation>
    </message>
</context>
<context>
    <name>CommandParser</name>
    <message>
        <source>用户名</source>
        <translation>使用者名稱</translation>
    </message>
    <message>
        <source>图片目录</source>
        <translation>圖片資料夾</translation>
    </message>
    <message>
        <source>下载编号</source>
        <translation>下載編號</translation>
    </message>
    <message>
        <source>下载目录</source>
        <translation>下載資料夾</translation>
    </message>
    <message>
        <source>未知选项：%1</source>
        <translation>未知的選項：%1</translation>
    </message>
    <message>
        <source>，</source>
        <translation>、</translation>
    </message>
    <message>
        <source>缺少命令</source>
        <translation>缺少命令</translation>
    </message>
    <message>
        <source>缺少参数：%1（%2）</source>
        <translation>缺少參數：%1（%2）</translation>
    </message>
    <message>
        <source>多余的参数：%1（%2）</source>
        <translation>多餘的參數：%1（%2）</translation>
    </message>
    <message>
        <source>该命令没有选项：%1（%2）</source>
        <translation>此命令沒有這個選項：%1（%2）</translation>
    </message>
    <message>
        <source>--watch 与 --dry-run 不能同时使用</source>
        <translation>--watch 與 --dry-run 不能同時使用</translation>
    </message>
    <message>
        <source>缺少参数：--report 的文件名</source>
        <translation>缺少參數：--report 的檔名</translation>
    </message>
    <message>
        <source>缺少参数：--since 的日期</source>
        <translation>缺少參數：--since 的日期</translation>
    </message>
    <message>
        <source>--upload 与 --download 不能同时使用</source>
        <translation>--upload 與 --download 不能同時使用</translation>
    </message>
    <message>
        <source>缺少参数：--proxy 的代理地址</source>
        <translation>缺少參數：--proxy 的代理伺服器位址</translation>
    </message>
    <message>
        <source>限速应为 UP[:DOWN]，如 500K:2M：%1</source>
        <translation>限速應為 UP[:DOWN]，例如 500K:2M：%1</translation>
    </message>
    <message>
        <source>未知命令：%1</source>
        <translation>未知的命令：%1</translation>
    </message>
    <message>
        <source>用法：
  %1（不带参数：打开窗口）
</source>
        <translation>用法：
  %1（不帶參數：開啟視窗）
</translation>
    </message>
    <message>
        <source>%1 %2：Zamtu批量下载工具的命令行

</source>
        <translation>%1 %2：Zamtu批次下載工具的命令列

</translation>
    </message>
    <message>
        <source>命令：
  login      登录并记住账号；密码在终端输入（不显示），不是终端时从标准输入读一行
  upload     用记住的账号把目录里符合要求的图片全部上传
  download   用记住的账号把下载编号的表格和图片下载到目录里，每个分类一个子目录
  history    列出历史记录：每张结束的图片一行（时间、状态、路径或分类/菜名、原因），从旧到新
</source>
        <translation>命令：
  login      登入並記住帳號；密碼在終端機輸入（不顯示），不是終端機時從標準輸入讀取一行
  upload     用記住的帳號上傳資料夾中所有符合要求的圖片
  download   用記住的帳號把下載編號的表格和圖片下載到資料夾中，每個分類一個子資料夾
  history    列出歷史紀錄：每張結束的圖片一行（時間、狀態、路徑或分類/菜名、原因），由舊到新
</translation>
    </message>
    <message>
        <source>再次运行同一命令即可继续上次没有完成的上传：已经读取过的图片不再读取，已登记的图片不再发送，已发送但未登记的图片会补登记。没有被选中的图片文件（宽高和不大于2000、无法读取图片、文件名不含中文、文件名编码无效、大于100MB）也各写一行“未选中”。
</source>
        <translation>再次執行同一個命令即可繼續上次沒有完成的上傳：已讀取過的圖片不再讀取，已登記的圖片不再傳送，已傳送但未登記的圖片會補登記。未選取的圖片檔案（寬高和不大於2000、無法讀取圖片、檔名不含中文、檔名編碼無效、大於100MB）也各寫一行「未选中」。
</translation>
    </message>
    <message>
        <source>输出：每张图片结束时在标准输出写一行（状态、路径或分类/菜名、失败原因，以制表符分隔），最后一行是汇总；进度和提示写在标准错误。按 Ctrl+C 停止。
</source>
        <translation>輸出：每張圖片結束時在標準輸出寫一行（狀態、路徑或分類/菜名、失敗原因，以定位字元分隔；狀態和原因不論介面語言，一律照程式原文以簡體中文寫出，供指令碼讀取），最後一行是摘要；進度和提示寫在標準錯誤輸出。按 Ctrl+C 停止。
</translation>
    </message>
    <message>
        <source>退出码：
  0  全部成功或已经存在
  1  有失败的图片，或已停止
  2  用法错误，或 config.ini 的站点地址、证书文件、计划限速无法使用
  3  没有记住的账号，或登录被拒绝
  4  站点拒绝请求或无法连接，或代理需要认证
  5  另一个上传正在进行
  6  本地数据库无法使用（已损坏，或由较新版本的程序创建）
</source>
        <translation>結束代碼：
  0  全部成功或已經存在
  1  有失敗的圖片，或已停止
  2  用法錯誤，或 config.ini 的網站位址、憑證檔案、排程限速無法使用
  3  沒有記住的帳號，或登入被拒絕
  4  網站拒絕要求或無法連線，或代理伺服器需要驗證
  5  另一個上傳正在進行
  6  本機資料庫無法使用（已損壞，或由較新版本的程式建立）
</translation>
    </message>
    <message>
        <source>选项：
  --report 文件   upload、download：结束后（按 Ctrl+C 停止后也一样）把结果写入CSV文件，与窗口的“导出结果”相同
  --rehash        upload：不用已记住的MD5，每张图片重新读取
  --recheck       upload：本账号已登记且文件未变的图片也重新查询（默认直接记为“已登记”，不发送任何请求）
  --dry-run       upload：不登录、不发送任何请求，也不改动上传队列，只读取图片（可能记住MD5），每个图片文件写一行“将上传”“已登记”或“未选中”及原因，最后一行是汇总；退出码 0
  --watch         upload：读完目录后继续监视：新出现或改动的图片写完（2 秒内没有变化）后上传，直到按 Ctrl+C 或收到 SIGTERM；没有失败的图片时退出码 0
  --since 日期    history：只列出此日期（yyyy-MM-dd）以来的图片
  --failed        history：只列出失败的图片
  --upload, --download
                  history：只列出上传的，或只列出下载的图片
  --proxy URL     经此代理连接（http://用户@主机:端口 或 socks5://…），代替设置中记住的代理；密码取自环境变量 ZAMTU_PROXY_PASSWORD 或 URL
  --limit-rate UP[:DOWN]
                  上传和下载限速（字节/秒，可用 K、M 后缀，如 500K:2M；只写一个则两个方向相同；0 为不限速），代替设置中记住的限速和计划限速的速率
  --metered       按流量计费的网络上照样传输（设置了“按流量计费的网络上暂停传输”时，默认暂停，直到网络不再按流量计费）
</source>
        <translation>選項：
  --report 檔案   upload、download：結束後（按 Ctrl+C 停止後也一樣）把結果寫入 CSV 檔案，與視窗的「匯出結果」相同
  --rehash        upload：不使用記住的 MD5，每張圖片重新讀取
  --recheck       upload：本帳號已登記且檔案未變更的圖片也重新查詢（預設直接記為「已登记」，不傳送任何要求）
  --dry-run       upload：不登入、不傳送任何要求，也不變更上傳佇列，只讀取圖片（可能記住 MD5），每個圖片檔案寫一行「将上传」「已登记」或「未选中」及原因，最後一行是摘要；結束代碼 0
  --watch         upload：讀完資料夾後繼續監視：新出現或變更的圖片寫完（2 秒內沒有變化）後上傳，直到按 Ctrl+C 或收到 SIGTERM；沒有失敗的圖片時結束代碼 0
  --since 日期    history：只列出此日期（yyyy-MM-dd）以來的圖片
  --failed        history：只列出失敗的圖片
  --upload, --download
                  history：只列出上傳的，或只列出下載的圖片
  --proxy URL     經由此代理伺服器連線（http://使用者@主機:連接埠 或 socks5://…），取代設定中記住的代理伺服器；密碼取自環境變數 ZAMTU_PROXY_PASSWORD 或 URL
  --limit-rate UP[:DOWN]
                  上傳和下載限速（位元組/秒，可用 K、M 字尾，例如 500K:2M；只寫一個則兩個方向相同；0 為不限速），取代設定中記住的限速和排程限速的速率
  --metered       計量付費網路上照樣傳輸（設定了「計量付費網路上暫停傳輸」時，預設暫停，直到網路不再計量付費）
</translation>
    </message>
</context>
<context>
    <name>Config</name>
    <message>
        <source>找不到设置文件 config.ini，已查找：
  %1</source>
        <translation>找不到設定檔 config.ini，已尋找：
  %1</translation>
    </message>
    <message>
        <source>无法读取设置文件：%1</source>
        <translation>無法讀取設定檔：%1</translation>
    </message>
    <message>
        <source>设置文件中没有站点地址（[Server] domain）：%1</source>
        <translation>設定檔中沒有網站位址（[Server] domain）：%1</translation>
    </message>
    <message>
        <source>设置文件中的站点地址无法使用：%1（应为 http:// 或 https:// 地址）
%2</source>
        <translation>設定檔中的網站位址無法使用：%1（應為 http:// 或 https:// 位址）
%2</translation>
    </message>
</context>
<context>
    <name>CredentialStore</name>
    <message>
        <source>系统钥匙串不可用，登录信息保存在本地数据库中</source>
        <translation>系統鑰匙圈無法使用，登入資訊儲存在本機資料庫中</translation>
    </message>
</context>
<context>
    <name>Database</name>
    <message>
        <source>由较新版本的程序创建，请使用新版本</source>
        <translation>由較新版本的程式建立，請使用新版本</translation>
    </message>
    <message>
        <source>文件已损坏或不是数据库</source>
        <translation>檔案已損壞或不是資料庫</translation>
    </message>
    <message>
        <source>文件只读</source>
        <translation>檔案為唯讀</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>無法開啟</translation>
    </message>
    <message>
        <source>无法升级到本程序的版本</source>
        <translation>無法升級到本程式的版本</translation>
    </message>
    <message>
        <source>本地数据库无法使用：%1（%2）</source>
        <translation>本機資料庫無法使用：%1（%2）</translation>
    </message>
</context>
<context>
    <name>DownloadCommand</name>
    <message>
        <source>下载目录不存在：%1</source>
        <translation>下載資料夾不存在：%1</translation>
    </message>
</context>
<context>
    <name>DownloadRun</name>
    <message>
        <source>请先选择下载目录</source>
        <translation>請先選擇下載資料夾</translation>
    </message>
    <message>
        <source>下载目录不存在，请重新选择</source>
        <translation>下載資料夾不存在，請重新選擇</translation>
    </message>
    <message>
        <source>正在查询下载编号...</source>
        <translation>正在查詢下載編號...</translation>
    </message>
    <message>
        <source>表格下载失败</source>
        <translation>表格下載失敗</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>下載</translation>
    </message>
    <message>
        <source>成功 %1，失败 %2，无需下载 %3</source>
        <translation>成功 %1，失敗 %2，無須下載 %3</translation>
    </message>
    <message>
        <source>，本地已有 %1</source>
        <translation>，本機已有 %1</translation>
    </message>
    <message>
        <source>，已停止 %1</source>
        <translation>，已停止 %1</translation>
    </message>
    <message>
        <source>%1；%2</source>
        <translation>%1；%2</translation>
    </message>
    <message>
        <source>查询下载编号失败</source>
        <translation>查詢下載編號失敗</translation>
    </message>
</context>
<context>
    <name>DownloadWidget</name>
    <message>
        <source>下载编号：</source>
        <translation>下載編號：</translation>
    </message>
    <message>
        <source>下载目录：</source>
        <translation>下載資料夾：</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>瀏覽...</translation>
    </message>
    <message>
        <source>打开存储目录</source>
        <translation>開啟下載資料夾</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>開始下載</translation>
    </message>
    <message>
        <source>分类</source>
        <translation>分類</translation>
    </message>
    <message>
        <source>菜名</source>
        <translation>菜名</translation>
    </message>
    <message>
        <source>存储路径</source>
        <translation>儲存路徑</translation>
    </message>
    <message>
        <source>MD5</source>
        <translation>MD5</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>狀態</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>原因</translation>
    </message>
    <message>
        <source>下载编号</source>
        <translation>下載編號</translation>
    </message>
    <message>
        <source>下载目录</source>
        <translation>下載資料夾</translation>
    </message>
    <message>
        <source>下载结果</source>
        <translation>下載結果</translation>
    </message>
    <message>
        <source>下载结果.csv</source>
        <translation>下載結果.csv</translation>
    </message>
    <message>
        <source>请选择下载目录</source>
        <translation>請選擇下載資料夾</translation>
    </message>
</context>
<context>
    <name>FolderWatch</name>
    <message>
        <source>无法监视全部文件夹，改为每 %1检查一次</source>
        <translation>無法監視所有資料夾，改為每 %1檢查一次</translation>
    </message>
    <message numerus="yes">
        <source>%n 秒</source>
        <translation>
            <numerusform>%n 秒</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 分钟</source>
        <translation>
            <numerusform>%n 分鐘</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>上一页</source>
        <translation>上一頁</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>下一頁</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>開啟所在資料夾</translation>
    </message>
    <message>
        <source>重试当天失败的上传</source>
        <translation>重試當天失敗的上傳</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>歷史紀錄</translation>
    </message>
    <message>
        <source>全部任务</source>
        <translation>全部工作</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>上傳</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>下載</translation>
    </message>
    <message>
        <source>全部状态</source>
        <translation>全部狀態</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>失敗</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>名稱</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>查詢</translation>
    </message>
    <message>
        <source>缩略图</source>
        <translation>縮圖</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>時間</translation>
    </message>
    <message>
        <source>任务</source>
        <translation>工作</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>資料夾</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>大小</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>狀態</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>原因</translation>
    </message>
    <message>
        <source>下次尝试</source>
        <translation>下次嘗試</translation>
    </message>
    <message>
        <source>至</source>
        <translation>至</translation>
    </message>
    <message>
        <source>保存为：%1</source>
        <translation>儲存為：%1</translation>
    </message>
    <message>
        <source>第 %1/%2 页</source>
        <translation>第 %1/%2 頁</translation>
    </message>
</context>
<context>
    <name>LanguageRow</name>
    <message>
        <source>重新启动程序后使用此语言</source>
        <translation>重新啟動程式後即使用此語言</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>介面語言</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>依照系統設定</translation>
    </message>
</context>
<context>
    <name>LeftOutDialog</name>
    <message>
        <source>未选中的图片</source>
        <translation>未選取的圖片</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>檔案</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>原因</translation>
    </message>
</context>
<context>
    <name>LogFolderRow</name>
    <message>
        <source>日志</source>
        <translation>記錄檔</translation>
    </message>
    <message>
        <source>打开日志文件夹</source>
        <translation>開啟記錄檔資料夾</translation>
    </message>
</context>
<context>
    <name>LoginCommand</name>
    <message>
        <source>登录成功：%1</source>
        <translation>登入成功：%1</translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>用户名：</source>
        <translation>使用者名稱：</translation>
    </message>
    <message>
        <source>密  码：</source>
        <translation>密碼：</translation>
    </message>
    <message>
        <source>忘记密码？</source>
        <translation>忘記密碼？</translation>
    </message>
    <message>
        <source>注册</source>
        <translation>註冊</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>登入</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>使用者名稱</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>密碼</translation>
    </message>
    <message>
        <source>忘记密码</source>
        <translation>忘記密碼</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>切换账号</source>
        <translation>切換帳號</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>歷史紀錄</translation>
    </message>
    <message>
        <source>Zamtu批量下载工具</source>
        <translation>Zamtu批次下載工具</translation>
    </message>
    <message>
        <source>上传图片</source>
        <translation>上傳圖片</translation>
    </message>
    <message>
        <source>下载图片</source>
        <translation>下載圖片</translation>
    </message>
</context>
<context>
    <name>NetworkSetup</name>
    <message>
        <source>%1
（%2 中 [Network] caFile）</source>
        <translation>%1
（%2 中的 [Network] caFile）</translation>
    </message>
    <message>
        <source>无法读取证书文件：%1（%2）</source>
        <translation>無法讀取憑證檔案：%1（%2）</translation>
    </message>
    <message>
        <source>证书文件中没有证书：%1</source>
        <translation>憑證檔案中沒有憑證：%1</translation>
    </message>
    <message>
        <source>%1 第 %2 行</source>
        <translation>%1 第 %2 行</translation>
    </message>
    <message>
        <source>计划限速中的一项无法使用：%1（%2）</source>
        <translation>排程限速中的一項無法使用：%1（%2）</translation>
    </message>
</context>
<context>
    <name>NotificationPolicy</name>
    <message numerus="yes">
        <source>已上传 %n 张图片</source>
        <translation>
            <numerusform>已上傳 %n 張圖片</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ProxyPasswordDialog</name>
    <message>
        <source>代理需要认证</source>
        <translation>代理伺服器需要驗證</translation>
    </message>
    <message>
        <source>代理 %1 拒绝了用户名或密码，请重新输入：</source>
        <translation>代理伺服器 %1 拒絕了使用者名稱或密碼，請重新輸入：</translation>
    </message>
    <message>
        <source>代理 %1 需要用户名和密码：</source>
        <translation>代理伺服器 %1 需要使用者名稱和密碼：</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>使用者名稱</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>密碼</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>导出结果</source>
        <translation>匯出結果</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV 檔案 (*.csv)</translation>
    </message>
    <message>
        <source>导出失败：</source>
        <translation>匯出失敗：</translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>提示</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>Result</name>
    <message>
        <source>空回复</source>
        <translation>空白回應</translation>
    </message>
    <message>
        <source>无返回码</source>
        <translation>沒有回傳碼</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>寫入失敗</translation>
    </message>
    <message>
        <source>网络错误：%1</source>
        <translation>網路錯誤：%1</translation>
    </message>
    <message>
        <source>证书错误：%1</source>
        <translation>憑證錯誤：%1</translation>
    </message>
    <message>
        <source>返回码 %1</source>
        <translation>回傳碼 %1</translation>
    </message>
    <message>
        <source>%1无响应</source>
        <translation>%1沒有回應</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>已停止</translation>
    </message>
    <message>
        <source>图片服务器</source>
        <translation>圖片伺服器</translation>
    </message>
    <message>
        <source>名称不安全</source>
        <translation>名稱不安全</translation>
    </message>
    <message>
        <source>准备下载</source>
        <translation>準備下載</translation>
    </message>
    <message>
        <source>核对中</source>
        <translation>核對中</translation>
    </message>
    <message>
        <source>免图</source>
        <translation>免圖</translation>
    </message>
    <message>
        <source>暂不配图</source>
        <translation>暫不配圖</translation>
    </message>
    <message>
        <source>下载成功</source>
        <translation>下載成功</translation>
    </message>
    <message>
        <source>本地已有</source>
        <translation>本機已有</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>下載失敗</translation>
    </message>
    <message>
        <source>宽高和不大于2000</source>
        <translation>寬高和不大於2000</translation>
    </message>
    <message>
        <source>无法读取图片</source>
        <translation>無法讀取圖片</translation>
    </message>
    <message>
        <source>文件名不含中文</source>
        <translation>檔名不含中文</translation>
    </message>
    <message>
        <source>文件名编码无效</source>
        <translation>檔名編碼無效</translation>
    </message>
    <message>
        <source>大于100MB</source>
        <translation>大於100MB</translation>
    </message>
    <message>
        <source>站点</source>
        <translation>網站</translation>
    </message>
    <message>
        <source>存储桶</source>
        <translation>儲存桶</translation>
    </message>
    <message>
        <source>无法读取文件</source>
        <translation>無法讀取檔案</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>連線被拒絕</translation>
    </message>
    <message>
        <source>连接被关闭</source>
        <translation>連線被關閉</translation>
    </message>
    <message>
        <source>找不到主机</source>
        <translation>找不到主機</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>逾時</translation>
    </message>
    <message>
        <source>代理需要认证</source>
        <translation>代理伺服器需要驗證</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1（%2）</translation>
    </message>
    <message>
        <source>内容与MD5不符</source>
        <translation>內容與MD5不符</translation>
    </message>
    <message>
        <source>准备上传</source>
        <translation>準備上傳</translation>
    </message>
    <message>
        <source>已经存在</source>
        <translation>已經存在</translation>
    </message>
    <message>
        <source>开始发送</source>
        <translation>開始傳送</translation>
    </message>
    <message>
        <source>OSS失败</source>
        <translation>OSS失敗</translation>
    </message>
    <message>
        <source>OSS成功</source>
        <translation>OSS成功</translation>
    </message>
    <message>
        <source>上传成功</source>
        <translation>上傳成功</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>讀取失敗</translation>
    </message>
    <message>
        <source>登记失败</source>
        <translation>登記失敗</translation>
    </message>
    <message>
        <source>已登记</source>
        <translation>已登記</translation>
    </message>
    <message>
        <source>将上传</source>
        <translation>將上傳</translation>
    </message>
    <message>
        <source>未选中</source>
        <translation>未選取</translation>
    </message>
</context>
<context>
    <name>RunCommand</name>
    <message>
        <source>%1，%2</source>
        <translation>%1，%2</translation>
    </message>
    <message>
        <source>导出失败：%1（%2）</source>
        <translation>匯出失敗：%1（%2）</translation>
    </message>
</context>
<context>
    <name>RunControlBar</name>
    <message>
        <source>停止</source>
        <translation>停止</translation>
    </message>
    <message>
        <source>重试失败</source>
        <translation>重試失敗項目</translation>
    </message>
    <message>
        <source>导出结果</source>
        <translation>匯出結果</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>進度</translation>
    </message>
    <message>
        <source>正在重试失败的图片...</source>
        <translation>正在重試失敗的圖片...</translation>
    </message>
    <message>
        <source>已导出：</source>
        <translation>已匯出：</translation>
    </message>
</context>
<context>
    <name>RunMonitor</name>
    <message numerus="yes">
        <source>%n 张图片上传失败</source>
        <translation>
            <numerusform>%n 張圖片上傳失敗</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 张图片下载失败</source>
        <translation>
            <numerusform>%n 張圖片下載失敗</numerusform>
        </translation>
    </message>
    <message>
        <source>监视的文件夹已不存在：%1</source>
        <translation>監視的資料夾已不存在：%1</translation>
    </message>
    <message>
        <source>Zamtu批量下载工具</source>
        <translation>Zamtu批次下載工具</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1，%2</translation>
    </message>
    <message>
        <source>上传：%1</source>
        <translation>上傳：%1</translation>
    </message>
    <message>
        <source>正在监视：%1</source>
        <translation>正在監視：%1</translation>
    </message>
    <message>
        <source>下载：%1</source>
        <translation>下載：%1</translation>
    </message>
</context>
<context>
    <name>RunSpeed</name>
    <message>
        <source>%1，%2</source>
        <translation>%1，%2</translation>
    </message>
    <message>
        <source>%1（限速 %2）</source>
        <translation>%1（限速 %2）</translation>
    </message>
    <message>
        <source>剩余约 %1 小时 %2 分钟</source>
        <translation>剩餘約 %1 小時 %2 分鐘</translation>
    </message>
    <message numerus="yes">
        <source>剩余约 %n 秒</source>
        <translation>
            <numerusform>剩餘約 %n 秒</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>剩余约 %n 分钟</source>
        <translation>
            <numerusform>剩餘約 %n 分鐘</numerusform>
        </translation>
    </message>
    <message>
        <source>%1（限速 %2，按计划）</source>
        <translation>%1（限速 %2，依排程）</translation>
    </message>
</context>
<context>
    <name>ScheduleTable</name>
    <message>
        <source>周一</source>
        <translation>週一</translation>
    </message>
    <message>
        <source>周二</source>
        <translation>週二</translation>
    </message>
    <message>
        <source>周三</source>
        <translation>週三</translation>
    </message>
    <message>
        <source>周四</source>
        <translation>週四</translation>
    </message>
    <message>
        <source>周五</source>
        <translation>週五</translation>
    </message>
    <message>
        <source>周六</source>
        <translation>週六</translation>
    </message>
    <message>
        <source>周日</source>
        <translation>週日</translation>
    </message>
    <message>
        <source>每天</source>
        <translation>每天</translation>
    </message>
    <message>
        <source>计划限速</source>
        <translation>排程限速</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>日期</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>開始</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>上傳</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>下載</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>暫停</translation>
    </message>
    <message>
        <source>上传限速</source>
        <translation>上傳限速</translation>
    </message>
    <message>
        <source>下载限速</source>
        <translation>下載限速</translation>
    </message>
    <message>
        <source>不限速</source>
        <translation>不限速</translation>
    </message>
    <message>
        <source>一直</source>
        <translation>一直</translation>
    </message>
    <message>
        <source>次日 %1</source>
        <translation>次日 %1</translation>
    </message>
</context>
<context>
    <name>SendPolicy</name>
    <message>
        <source>已暂停：按流量计费的网络</source>
        <translation>已暫停：計量付費網路</translation>
    </message>
    <message>
        <source>已暂停，至 %1</source>
        <translation>已暫停，至 %1</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>已暫停</translation>
    </message>
    <message>
        <source>已暂停：按计划，至 %1</source>
        <translation>已暫停：依排程，至 %1</translation>
    </message>
    <message>
        <source>已暂停：按计划</source>
        <translation>已暫停：依排程</translation>
    </message>
    <message>
        <source>明天 %1</source>
        <translation>明天 %1</translation>
    </message>
    <message>
        <source>%1月%2日 %3</source>
        <translation>%1月%2日 %3</translation>
    </message>
</context>
<context>
    <name>ServiceHealth</name>
    <message>
        <source>%1无响应（连续失败 %2 次），本次不再向其发送</source>
        <translation>%1沒有回應（連續失敗 %2 次），本次不再向其傳送</translation>
    </message>
</context>
<context>
    <name>Session</name>
    <message>
        <source>登录已过期，已自动重新登录</source>
        <translation>登入已過期，已自動重新登入</translation>
    </message>
    <message>
        <source>登录已失效，等待重新登录</source>
        <translation>登入已失效，等待重新登入</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>设置</source>
        <translation>設定</translation>
    </message>
    <message>
        <source>使用系统代理</source>
        <translation>使用系統的代理伺服器</translation>
    </message>
    <message>
        <source>不使用代理</source>
        <translation>不使用代理伺服器</translation>
    </message>
    <message>
        <source>手动</source>
        <translation>手動設定</translation>
    </message>
    <message>
        <source>不限速</source>
        <translation>不限速</translation>
    </message>
    <message>
        <source>代理类型</source>
        <translation>代理伺服器類型</translation>
    </message>
    <message>
        <source>代理主机</source>
        <translation>代理伺服器主機</translation>
    </message>
    <message>
        <source>代理端口</source>
        <translation>代理伺服器連接埠</translation>
    </message>
    <message>
        <source>代理用户名</source>
        <translation>代理伺服器使用者名稱</translation>
    </message>
    <message>
        <source>上传限速</source>
        <translation>上傳限速</translation>
    </message>
    <message>
        <source>下载限速</source>
        <translation>下載限速</translation>
    </message>
    <message>
        <source>代理</source>
        <translation>代理伺服器</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>類型</translation>
    </message>
    <message>
        <source>主机</source>
        <translation>主機</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>連接埠</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>使用者名稱</translation>
    </message>
    <message>
        <source>限速</source>
        <translation>限速</translation>
    </message>
    <message>
        <source>桌面</source>
        <translation>桌面</translation>
    </message>
    <message>
        <source>显示通知</source>
        <translation>顯示通知</translation>
    </message>
    <message>
        <source>登录系统时自动启动，并继续监视上次的文件夹</source>
        <translation>登入系統時自動啟動，並繼續監視上次的資料夾</translation>
    </message>
    <message>
        <source>计划限速</source>
        <translation>排程限速</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>新增</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>刪除</translation>
    </message>
    <message>
        <source>添加计划</source>
        <translation>新增排程</translation>
    </message>
    <message>
        <source>删除计划</source>
        <translation>刪除排程</translation>
    </message>
    <message>
        <source>按流量计费的网络上暂停传输</source>
        <translation>計量付費網路上暫停傳輸</translation>
    </message>
    <message>
        <source>计划限速中的一项无法使用：%1（%2）</source>
        <translation>排程限速中的一項無法使用：%1（%2）</translation>
    </message>
</context>
<context>
    <name>SiteMessage</name>
    <message>
        <source>网络连接错误或服务器异常</source>
        <translation>網路連線錯誤或伺服器異常</translation>
    </message>
    <message>
        <source>系统已经升级，请下载最新版本</source>
        <translation>系統已經升級，請下載最新版本</translation>
    </message>
    <message>
        <source>登陆超时</source>
        <translation>登入逾時</translation>
    </message>
    <message>
        <source>账号不存在</source>
        <translation>帳號不存在</translation>
    </message>
    <message>
        <source>密码不正确</source>
        <translation>密碼不正確</translation>
    </message>
    <message>
        <source>下载编号不存在</source>
        <translation>下載編號不存在</translation>
    </message>
    <message>
        <source>下载编号失效</source>
        <translation>下載編號已失效</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>显示主窗口</source>
        <translation>顯示主視窗</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>暫停</translation>
    </message>
    <message>
        <source>打开上传文件夹</source>
        <translation>開啟上傳資料夾</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>結束</translation>
    </message>
    <message>
        <source>Zamtu批量下载工具</source>
        <translation>Zamtu批次下載工具</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>繼續</translation>
    </message>
    <message>
        <source>30 分钟</source>
        <translation>30 分鐘</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 小時</translation>
    </message>
    <message>
        <source>直到明天</source>
        <translation>直到明天</translation>
    </message>
    <message>
        <source>直到手动继续</source>
        <translation>直到手動繼續</translation>
    </message>
</context>
<context>
    <name>UIController</name>
    <message>
        <source>程序仍在后台运行，可从托盘图标打开</source>
        <translation>程式仍在背景執行，可從系統匣圖示開啟</translation>
    </message>
    <message>
        <source>正在上传，确定要停止并退出吗？</source>
        <translation>正在上傳，確定要停止並結束嗎？</translation>
    </message>
    <message>
        <source>正在下载，确定要停止并退出吗？</source>
        <translation>正在下載，確定要停止並結束嗎？</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>提示</translation>
    </message>
</context>
<context>
    <name>Upload2Widget</name>
    <message>
        <source>浏览...</source>
        <translation>瀏覽...</translation>
    </message>
    <message>
        <source>开始上传</source>
        <translation>開始上傳</translation>
    </message>
    <message>
        <source>重新核对已登记的图片</source>
        <translation>重新核對已登記的圖片</translation>
    </message>
    <message>
        <source>持续监视文件夹</source>
        <translation>持續監視資料夾</translation>
    </message>
    <message>
        <source>未选中的图片...</source>
        <translation>未選取的圖片...</translation>
    </message>
    <message>
        <source>请选择目录后点击上传图片（后缀：.jpeg,.jpg,.png,.gif；宽高和大于：2000；文件名：含中文）</source>
        <translation>請選擇資料夾後按「開始上傳」（副檔名：.jpeg,.jpg,.png,.gif；寬高和大於：2000；檔名：含中文）</translation>
    </message>
    <message>
        <source>图片目录：</source>
        <translation>圖片資料夾：</translation>
    </message>
    <message>
        <source>图片目录</source>
        <translation>圖片資料夾</translation>
    </message>
    <message>
        <source>上传记录</source>
        <translation>上傳紀錄</translation>
    </message>
    <message>
        <source>正在监视：</source>
        <translation>正在監視：</translation>
    </message>
    <message>
        <source>上传结果.csv</source>
        <translation>上傳結果.csv</translation>
    </message>
    <message>
        <source>请选择上传文件夹</source>
        <translation>請選擇上傳資料夾</translation>
    </message>
    <message>
        <source>正在上传...</source>
        <translation>正在上傳...</translation>
    </message>
    <message>
        <source>请等本次上传结束后再重试</source>
        <translation>請等本次上傳結束後再重試</translation>
    </message>
    <message>
        <source>准备就绪...</source>
        <translation>準備就緒...</translation>
    </message>
    <message>
        <source>总图片：%1 已经存在：%2 上传失败：%3 上传成功:%4</source>
        <translation>圖片總數：%1 已經存在：%2 上傳失敗：%3 上傳成功：%4</translation>
    </message>
    <message>
        <source> 已登记：%1</source>
        <translation> 已登記：%1</translation>
    </message>
    <message>
        <source> 未选中：%1</source>
        <translation> 未選取：%1</translation>
    </message>
    <message numerus="yes">
        <source>上次上传未完成：%n 张图片未结束</source>
        <translation>
            <numerusform>上次上傳未完成：%n 張圖片未結束</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UploadCommand</name>
    <message>
        <source>上传目录不存在：%1</source>
        <translation>上傳資料夾不存在：%1</translation>
    </message>
</context>
<context>
    <name>UploadRecorder</name>
    <message>
        <source>、</source>
        <translation>、</translation>
    </message>
    <message numerus="yes">
        <source> 等 %n 个目录</source>
        <translation>
            <numerusform> 等 %n 個資料夾</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>另有 %n 张图片已发送但尚未登记，不在本次目录中：%1；上传所在目录即可补登记</source>
        <translation>
            <numerusform>另有 %n 張圖片已傳送但尚未登記，不在本次的資料夾中：%1；上傳其所在的資料夾即可補登記</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UploadRun</name>
    <message>
        <source>监视的文件夹已不存在：%1</source>
        <translation>監視的資料夾已不存在：%1</translation>
    </message>
    <message>
        <source>另一个上传正在进行</source>
        <translation>另一個上傳正在進行</translation>
    </message>
    <message>
        <source>正在查找图片...</source>
        <translation>正在尋找圖片...</translation>
    </message>
    <message>
        <source>试运行完毕：将上传 %1，已登记 %2，未选中 %3</source>
        <translation>試執行完畢：將上傳 %1，已登記 %2，未選取 %3</translation>
    </message>
    <message>
        <source>，已登记 %1</source>
        <translation>，已登記 %1</translation>
    </message>
    <message>
        <source>，未选中 %1</source>
        <translation>，未選取 %1</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>上傳</translation>
    </message>
    <message>
        <source>总图片 %1，已经存在 %2，上传失败 %3，上传成功 %4</source>
        <translation>圖片總數 %1，已經存在 %2，上傳失敗 %3，上傳成功 %4</translation>
    </message>
    <message>
        <source>，已停止 %1</source>
        <translation>，已停止 %1</translation>
    </message>
    <message>
        <source>图片读取完毕！</source>
        <translation>圖片讀取完畢！</translation>
    </message>
    <message>
        <source>读取失败：%1</source>
        <translation>讀取失敗：%1</translation>
    </message>
    <message>
        <source>开始上传：%1</source>
        <translation>開始上傳：%1</translation>
    </message>
    <message>
        <source>发送图片：%1</source>
        <translation>傳送圖片：%1</translation>
    </message>
    <message>
        <source>补登记：%1</source>
        <translation>補登記：%1</translation>
    </message>
    <message>
        <source>图片已存在：%1</source>
        <translation>圖片已存在：%1</translation>
    </message>
    <message>
        <source>发送成功：%1</source>
        <translation>傳送成功：%1</translation>
    </message>
    <message>
        <source>上传成功：%1</source>
        <translation>上傳成功：%1</translation>
    </message>
    <message>
        <source>查询失败：%1</source>
        <translation>查詢失敗：%1</translation>
    </message>
    <message>
        <source>发送失败：%1</source>
        <translation>傳送失敗：%1</translation>
    </message>
    <message>
        <source>登记失败：%1</source>
        <translation>登記失敗：%1</translation>
    </message>
    <message numerus="yes">
        <source>已登记：%n 张图片未变，无需再次上传</source>
        <translation>
            <numerusform>已登記：%n 張圖片未變更，無須再次上傳</numerusform>
        </translation>
    </message>
</context>
</TS>
