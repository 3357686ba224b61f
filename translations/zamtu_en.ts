<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>Autostart</name>
    <message>
        <source>无法写入注册表：%1</source>
        <translation>Cannot write to the registry: %1</translation>
    </message>
    <message>
        <source>无法删除：%1</source>
        <translation>Cannot delete: %1</translation>
    </message>
    <message>
        <source>无法写入：%1</source>
        <translation>Cannot write: %1</translation>
    </message>
</context>
<context>
    <name>BandwidthSchedule</name>
    <message>
        <source>应为 [星期-]时:分,速率，如 Mon-08:00,512K、12:00,off、19:00,unlimited</source>
        <translation>expected [day-]hh:mm,rate, such as Mon-08:00,512K, 12:00,off, 19:00,unlimited</translation>
    </message>
</context>
<context>
    <name>BatchRun</name>
    <message>
        <source>已完成 %1/%2</source>
        <translation>%1/%2 done</translation>
    </message>
    <message>
        <source>%1已停止：</source>
        <translation>%1 stopped: </translation>
    </message>
    <message>
        <source>%1完毕：</source>
        <translation>%1 finished: </translation>
    </message>
    <message>
        <source>，用时 %1 秒</source>
        <translation>, took %1 s</translation>
    </message>
    <message>
        <source>第%1次重试：%2</source>
        <translation>Retry %1: %2</translation>
    </message>
</context>
<context>
    <name>Command</name>
    <message>
        <source>没有记住的账号，请先运行：zamtu-batch login 用户名</source>
        <translation>No remembered account; first run: zamtu-batch login USER</translation>
    </message>
    <message>
        <source>登录失败</source>
        <translation>Login failed</translation>
    </message>
</context>
<context>
    <name>CommandLine</name>
    <message>
        <source>%1：%2
%3详见 %1 --help</source>
        <translation>%1: %2
%3See %1 --help</translation>
    </message>
    <message>
        <source>%1：日期应为 yyyy-MM-dd：%2</source>
        <translation>%1: the date should be yyyy-MM-dd: %2</translation>
    </message>
    <message>
        <source>密码：</source>
        <translation>Password: </translation>
    </message>
    <message>
        <source>没有读到密码</source>
        <translation>No password was read</translation>
    </message>
</context>
<context>
    <name>CommandParser</name>
    <message>
        <source>用户名</source>
        <translation>USER</translation>
    </message>
    <message>
        <source>图片目录</source>
        <translation>FOLDER</translation>
    </message>
    <message>
        <source>下载编号</source>
        <translation>NUMBER</translation>
    </message>
    <message>
        <source>下载目录</source>
        <translation>FOLDER</translation>
    </message>
    <message>
        <source>未知选项：%1</source>
        <translation>Unknown option: %1</translation>
    </message>
    <message>
        <source>，</source>
        <translation>, </translation>
    </message>
    <message>
        <source>缺少命令</source>
        <translation>Missing command</translation>
    </message>
    <message>
        <source>缺少参数：%1（%2）</source>
        <translation>Missing argument: %1 (%2)</translation>
    </message>
    <message>
        <source>多余的参数：%1（%2）</source>
        <translation>Too many arguments: %1 (%2)</translation>
    </message>
    <message>
        <source>该命令没有选项：%1（%2）</source>
        <translation>This command has no option %1 (%2)</translation>
    </message>
    <message>
        <source>--watch 与 --dry-run 不能同时使用</source>
        <translation>--watch and --dry-run cannot be used together</translation>
    </message>
    <message>
        <source>缺少参数：--report 的文件名</source>
        <translation>Missing argument: the file name of --report</translation>
    </message>
    <message>
        <source>缺少参数：--since 的日期</source>
        <translation>Missing argument: the date of --since</translation>
    </message>
    <message>
        <source>--upload 与 --download 不能同时使用</source>
        <translation>--upload and --download cannot be used together</translation>
    </message>
    <message>
        <source>缺少参数：--proxy 的代理地址</source>
        <translation>Missing argument: the proxy address of --proxy</translation>
    </message>
    <message>
        <source>限速应为 UP[:DOWN]，如 500K:2M：%1</source>
        <translation>The limit should be UP[:DOWN], such as 500K:2M: %1</translation>
    </message>
    <message>
        <source>未知命令：%1</source>
        <translation>Unknown command: %1</translation>
    </message>
    <message>
        <source>用法：
  %1（不带参数：打开窗口）
</source>
        <translation>Usage:
  %1 (without arguments: opens the window)
</translation>
    </message>
    <message>
        <source>%1 %2：Zamtu批量下载工具的命令行

</source>
        <translation>%1 %2: the command line of Zamtu Batch Tool

</translation>
    </message>
    <message>
        <source>命令：
  login      登录并记住账号；密码在终端输入（不显示），不是终端时从标准输入读一行
  upload     用记住的账号把目录里符合要求的图片全部上传
  download   用记住的账号把下载编号的表格和图片下载到目录里，每个分类一个子目录
  history    列出历史记录：每张结束的图片一行（时间、状态、路径或分类/菜名、原因），从旧到新
</source>
        <translation>Commands:
  login      logs in and remembers the account; the password is typed on the terminal (not shown), or read as one line from standard input when there is no terminal
  upload     uploads every picture in the folder that meets the site&apos;s rules, with the remembered account
  download   downloads the spreadsheet and the pictures of a download number into the folder, one sub-folder per category, with the remembered account
  history    lists the history: one line per finished picture (time, status, path or category/name, reason), oldest first
</translation>
    </message>
    <message>
        <source>再次运行同一命令即可继续上次没有完成的上传：已经读取过的图片不再读取，已登记的图片不再发送，已发送但未登记的图片会补登记。没有被选中的图片文件（宽高和不大于2000、无法读取图片、文件名不含中文、文件名编码无效、大于100MB）也各写一行“未选中”。
</source>
        <translation>Running the same command again continues an upload that did not finish: pictures read before are not read again, registered pictures are not sent again, and pictures sent but not registered are registered. Picture files the rules leave out each get a line &quot;未选中&quot; (left out) too, with the rule in Chinese: 宽高和不大于2000 (width plus height not above 2000), 无法读取图片 (not a readable picture), 文件名不含中文 (no Chinese in the name), 文件名编码无效 (invalid name encoding) or 大于100MB (larger than 100 MB).
</translation>
    </message>
    <message>
        <source>输出：每张图片结束时在标准输出写一行（状态、路径或分类/菜名、失败原因，以制表符分隔），最后一行是汇总；进度和提示写在标准错误。按 Ctrl+C 停止。
</source>
        <translation>Output: one line on standard output for each picture as it ends (status, path or category/name, reason of a failure, separated by tabs); statuses and reasons stay as the program writes them, in Chinese, whatever the language, for scripts to read. The last line is a summary; progress and notices go to standard error. Ctrl+C stops.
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
        <translation>Exit codes:
  0  all succeeded or were stored already
  1  a picture failed, or the run was stopped
  2  wrong usage, or an unusable site address, certificate file or scheduled limits in config.ini
  3  no remembered account, or the login was refused
  4  the site refused a request or could not be reached, or the proxy wants a password
  5  another upload is under way
  6  the local database cannot be used (damaged, or made by a newer version of the program)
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
        <translation>Options:
  --report FILE   upload, download: writes the results into a CSV file at the end (after Ctrl+C too), as the window&apos;s &quot;Export results&quot; does
  --rehash        upload: reads every picture again instead of using the remembered MD5
  --recheck       upload: asks again about pictures this account registered whose files are unchanged (by default they are recorded as &quot;已登记&quot;, registered, without any request)
  --dry-run       upload: no login, no request and no change to the upload queue; only reads the pictures (and may remember their MD5) and writes one line per picture file, &quot;将上传&quot; (would upload), &quot;已登记&quot; (registered) or &quot;未选中&quot; (left out) with the reason, the last line a summary; exit code 0
  --watch         upload: goes on watching the folder after reading it: new or changed pictures are uploaded once written (no change for 2 seconds), until Ctrl+C or SIGTERM; exit code 0 when no picture failed
  --since DATE    history: only the pictures since this date (yyyy-MM-dd)
  --failed        history: only the pictures that failed
  --upload, --download
                  history: only the uploads, or only the downloads
  --proxy URL     connects through this proxy (http://user@host:port or socks5://…) instead of the remembered one; the password comes from the variable ZAMTU_PROXY_PASSWORD or the URL
  --limit-rate UP[:DOWN]
                  limits uploads and downloads (bytes a second, with K or M after it, such as 500K:2M; one figure holds both ways; 0 is no limit) instead of the remembered limits and the rates of the scheduled limits
  --metered       transfers on metered connections all the same (with &quot;Pause transfers on metered connections&quot; set, the default is to pause until the connection is no longer metered)
</translation>
    </message>
</context>
<context>
    <name>Config</name>
    <message>
        <source>找不到设置文件 config.ini，已查找：
  %1</source>
        <translation>No settings file config.ini; looked in:
  %1</translation>
    </message>
    <message>
        <source>无法读取设置文件：%1</source>
        <translation>Cannot read the settings file: %1</translation>
    </message>
    <message>
        <source>设置文件中没有站点地址（[Server] domain）：%1</source>
        <translation>No site address ([Server] domain) in the settings file: %1</translation>
    </message>
    <message>
        <source>设置文件中的站点地址无法使用：%1（应为 http:// 或 https:// 地址）
%2</source>
        <translation>The site address in the settings file cannot be used: %1 (it should be an http:// or https:// address)
%2</translation>
    </message>
</context>
<context>
    <name>CredentialStore</name>
    <message>
        <source>系统钥匙串不可用，登录信息保存在本地数据库中</source>
        <translation>The system keychain is not available; the login is kept in the local database</translation>
    </message>
</context>
<context>
    <name>Database</name>
    <message>
        <source>由较新版本的程序创建，请使用新版本</source>
        <translation>made by a newer version of the program; please use the new version</translation>
    </message>
    <message>
        <source>文件已损坏或不是数据库</source>
        <translation>the file is damaged or no database</translation>
    </message>
    <message>
        <source>文件只读</source>
        <translation>the file is read-only</translation>
    </message>
    <message>
        <source>无法打开</source>
        <translation>cannot be opened</translation>
    </message>
    <message>
        <source>无法升级到本程序的版本</source>
        <translation>cannot be upgraded to this version of the program</translation>
    </message>
    <message>
        <source>本地数据库无法使用：%1（%2）</source>
        <translation>The local database cannot be used: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>DownloadCommand</name>
    <message>
        <source>下载目录不存在：%1</source>
        <translation>The download folder does not exist: %1</translation>
    </message>
</context>
<context>
    <name>DownloadRun</name>
    <message>
        <source>请先选择下载目录</source>
        <translation>Please choose the download folder first</translation>
    </message>
    <message>
        <source>下载目录不存在，请重新选择</source>
        <translation>The download folder does not exist; please choose another</translation>
    </message>
    <message>
        <source>正在查询下载编号...</source>
        <translation>Looking up the download number...</translation>
    </message>
    <message>
        <source>表格下载失败</source>
        <translation>Spreadsheet download failed</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>成功 %1，失败 %2，无需下载 %3</source>
        <translation>downloaded %1, failed %2, nothing to download %3</translation>
    </message>
    <message>
        <source>，本地已有 %1</source>
        <translation>, already on disk %1</translation>
    </message>
    <message>
        <source>，已停止 %1</source>
        <translation>, stopped %1</translation>
    </message>
    <message>
        <source>%1；%2</source>
        <translation>%1; %2</translation>
    </message>
    <message>
        <source>查询下载编号失败</source>
        <translation>Looking up the download number failed</translation>
    </message>
</context>
<context>
    <name>DownloadWidget</name>
    <message>
        <source>下载编号：</source>
        <translation>Download number:</translation>
    </message>
    <message>
        <source>下载目录：</source>
        <translation>Download folder:</translation>
    </message>
    <message>
        <source>浏览...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>打开存储目录</source>
        <translation>Open folder</translation>
    </message>
    <message>
        <source>开始下载</source>
        <translation>Start download</translation>
    </message>
    <message>
        <source>分类</source>
        <translation>Category</translation>
    </message>
    <message>
        <source>菜名</source>
        <translation>Dish</translation>
    </message>
    <message>
        <source>存储路径</source>
        <translation>Saved as</translation>
    </message>
    <message>
        <source>MD5</source>
        <translation>MD5</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>下载编号</source>
        <translation>Download number</translation>
    </message>
    <message>
        <source>下载目录</source>
        <translation>Download folder</translation>
    </message>
    <message>
        <source>下载结果</source>
        <translation>Download results</translation>
    </message>
    <message>
        <source>下载结果.csv</source>
        <translation>download-results.csv</translation>
    </message>
    <message>
        <source>请选择下载目录</source>
        <translation>Choose the download folder</translation>
    </message>
</context>
<context>
    <name>FolderWatch</name>
    <message>
        <source>无法监视全部文件夹，改为每 %1检查一次</source>
        <translation>Cannot watch every folder; looking again every %1 instead</translation>
    </message>
    <message numerus="yes">
        <source>%n 秒</source>
        <translation>
            <numerusform>%n second</numerusform>
            <numerusform>%n seconds</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 分钟</source>
        <translation>
            <numerusform>%n minute</numerusform>
            <numerusform>%n minutes</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>HistoryWindow</name>
    <message>
        <source>上一页</source>
        <translation>Previous</translation>
    </message>
    <message>
        <source>下一页</source>
        <translation>Next</translation>
    </message>
    <message>
        <source>打开所在文件夹</source>
        <translation>Open its folder</translation>
    </message>
    <message>
        <source>重试当天失败的上传</source>
        <translation>Retry the day&apos;s failed uploads</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>全部任务</source>
        <translation>All jobs</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>全部状态</source>
        <translation>All statuses</translation>
    </message>
    <message>
        <source>失败</source>
        <translation>Failed</translation>
    </message>
    <message>
        <source>名称</source>
        <translation>Name</translation>
    </message>
    <message>
        <source>查询</source>
        <translation>Search</translation>
    </message>
    <message>
        <source>缩略图</source>
        <translation>Thumbnail</translation>
    </message>
    <message>
        <source>时间</source>
        <translation>Time</translation>
    </message>
    <message>
        <source>任务</source>
        <translation>Job</translation>
    </message>
    <message>
        <source>文件夹</source>
        <translation>Folder</translation>
    </message>
    <message>
        <source>大小</source>
        <translation>Size</translation>
    </message>
    <message>
        <source>状态</source>
        <translation>Status</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
    <message>
        <source>下次尝试</source>
        <translation>Next try</translation>
    </message>
    <message>
        <source>至</source>
        <translation>to</translation>
    </message>
    <message>
        <source>保存为：%1</source>
        <translation>Saved as: %1</translation>
    </message>
    <message>
        <source>第 %1/%2 页</source>
        <translation>Page %1/%2</translation>
    </message>
</context>
<context>
    <name>LanguageRow</name>
    <message>
        <source>重新启动程序后使用此语言</source>
        <translation>Restart the program to use this language</translation>
    </message>
    <message>
        <source>界面语言</source>
        <translation>Language</translation>
    </message>
    <message>
        <source>跟随系统</source>
        <translation>System default</translation>
    </message>
</context>
<context>
    <name>LeftOutDialog</name>
    <message>
        <source>未选中的图片</source>
        <translation>Pictures left out</translation>
    </message>
    <message>
        <source>文件</source>
        <translation>File</translation>
    </message>
    <message>
        <source>原因</source>
        <translation>Reason</translation>
    </message>
</context>
<context>
    <name>LogFolderRow</name>
    <message>
        <source>日志</source>
        <translation>Log</translation>
    </message>
    <message>
        <source>打开日志文件夹</source>
        <translation>Open the log folder</translation>
    </message>
</context>
<context>
    <name>LoginCommand</name>
    <message>
        <source>登录成功：%1</source>
        <translation>Logged in: %1</translation>
    </message>
</context>
<context>
    <name>LoginWidget</name>
    <message>
        <source>用户名：</source>
        <translation>User name:</translation>
    </message>
    <message>
        <source>密  码：</source>
        <translation>Password:</translation>
    </message>
    <message>
        <source>忘记密码？</source>
        <translation>Forgot your password?</translation>
    </message>
    <message>
        <source>注册</source>
        <translation>Sign up</translation>
    </message>
    <message>
        <source>登录</source>
        <translation>Log in</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
    <message>
        <source>忘记密码</source>
        <translation>Forgot password</translation>
    </message>
</context>
<context>
    <name>MainWindow</name>
    <message>
        <source>切换账号</source>
        <translation>Switch account</translation>
    </message>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>历史记录</source>
        <translation>History</translation>
    </message>
    <message>
        <source>Zamtu批量下载工具</source>
        <translation>Zamtu Batch Tool</translation>
    </message>
    <message>
        <source>上传图片</source>
        <translation>Upload pictures</translation>
    </message>
    <message>
        <source>下载图片</source>
        <translation>Download pictures</translation>
    </message>
</context>
<context>
    <name>NetworkSetup</name>
    <message>
        <source>%1
（%2 中 [Network] caFile）</source>
        <translation>%1
([Network] caFile in %2)</translation>
    </message>
    <message>
        <source>无法读取证书文件：%1（%2）</source>
        <translation>Cannot read the certificate file: %1 (%2)</translation>
    </message>
    <message>
        <source>证书文件中没有证书：%1</source>
        <translation>No certificate in the certificate file: %1</translation>
    </message>
    <message>
        <source>%1 第 %2 行</source>
        <translation>%1 line %2</translation>
    </message>
    <message>
        <source>计划限速中的一项无法使用：%1（%2）</source>
        <translation>An entry of the scheduled limits cannot be used: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>NotificationPolicy</name>
    <message numerus="yes">
        <source>已上传 %n 张图片</source>
        <translation>
            <numerusform>%n picture uploaded</numerusform>
            <numerusform>%n pictures uploaded</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>ProxyPasswordDialog</name>
    <message>
        <source>代理需要认证</source>
        <translation>Proxy authentication</translation>
    </message>
    <message>
        <source>代理 %1 拒绝了用户名或密码，请重新输入：</source>
        <translation>The proxy %1 refused the user name or password; please enter them again:</translation>
    </message>
    <message>
        <source>代理 %1 需要用户名和密码：</source>
        <translation>The proxy %1 wants a user name and password:</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>密码</source>
        <translation>Password</translation>
    </message>
</context>
<context>
    <name>QFileDialog</name>
    <message>
        <source>导出结果</source>
        <translation>Export results</translation>
    </message>
    <message>
        <source>CSV 文件 (*.csv)</source>
        <translation>CSV files (*.csv)</translation>
    </message>
    <message>
        <source>导出失败：</source>
        <translation>Export failed: </translation>
    </message>
</context>
<context>
    <name>QMessageBox</name>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>Result</name>
    <message>
        <source>空回复</source>
        <translation>Empty reply</translation>
    </message>
    <message>
        <source>无返回码</source>
        <translation>No result code</translation>
    </message>
    <message>
        <source>写入失败</source>
        <translation>Write failed</translation>
    </message>
    <message>
        <source>网络错误：%1</source>
        <translation>Network error: %1</translation>
    </message>
    <message>
        <source>证书错误：%1</source>
        <translation>Certificate error: %1</translation>
    </message>
    <message>
        <source>返回码 %1</source>
        <translation>Result code %1</translation>
    </message>
    <message>
        <source>%1无响应</source>
        <translation>%1 not responding</translation>
    </message>
    <message>
        <source>已停止</source>
        <translation>Stopped</translation>
    </message>
    <message>
        <source>图片服务器</source>
        <translation>Picture host</translation>
    </message>
    <message>
        <source>名称不安全</source>
        <translation>Unsafe name</translation>
    </message>
    <message>
        <source>准备下载</source>
        <translation>Ready to download</translation>
    </message>
    <message>
        <source>核对中</source>
        <translation>Checking</translation>
    </message>
    <message>
        <source>免图</source>
        <translation>No picture needed</translation>
    </message>
    <message>
        <source>暂不配图</source>
        <translation>No picture yet</translation>
    </message>
    <message>
        <source>下载成功</source>
        <translation>Downloaded</translation>
    </message>
    <message>
        <source>本地已有</source>
        <translation>Already on disk</translation>
    </message>
    <message>
        <source>下载失败</source>
        <translation>Download failed</translation>
    </message>
    <message>
        <source>宽高和不大于2000</source>
        <translation>Width plus height not above 2000</translation>
    </message>
    <message>
        <source>无法读取图片</source>
        <translation>Not a readable picture</translation>
    </message>
    <message>
        <source>文件名不含中文</source>
        <translation>No Chinese in the file name</translation>
    </message>
    <message>
        <source>文件名编码无效</source>
        <translation>Invalid file name encoding</translation>
    </message>
    <message>
        <source>大于100MB</source>
        <translation>Larger than 100 MB</translation>
    </message>
    <message>
        <source>站点</source>
        <translation>Site</translation>
    </message>
    <message>
        <source>存储桶</source>
        <translation>Bucket</translation>
    </message>
    <message>
        <source>无法读取文件</source>
        <translation>Cannot read the file</translation>
    </message>
    <message>
        <source>连接被拒绝</source>
        <translation>Connection refused</translation>
    </message>
    <message>
        <source>连接被关闭</source>
        <translation>Connection closed</translation>
    </message>
    <message>
        <source>找不到主机</source>
        <translation>Host not found</translation>
    </message>
    <message>
        <source>超时</source>
        <translation>Timed out</translation>
    </message>
    <message>
        <source>代理需要认证</source>
        <translation>Proxy authentication required</translation>
    </message>
    <message>
        <source>%1（%2）</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>内容与MD5不符</source>
        <translation>Content does not match its MD5</translation>
    </message>
    <message>
        <source>准备上传</source>
        <translation>Ready to upload</translation>
    </message>
    <message>
        <source>已经存在</source>
        <translation>Already stored</translation>
    </message>
    <message>
        <source>开始发送</source>
        <translation>Sending</translation>
    </message>
    <message>
        <source>OSS失败</source>
        <translation>Storage failed</translation>
    </message>
    <message>
        <source>OSS成功</source>
        <translation>Stored</translation>
    </message>
    <message>
        <source>上传成功</source>
        <translation>Uploaded</translation>
    </message>
    <message>
        <source>读取失败</source>
        <translation>Read failed</translation>
    </message>
    <message>
        <source>登记失败</source>
        <translation>Registration failed</translation>
    </message>
    <message>
        <source>已登记</source>
        <translation>Registered</translation>
    </message>
    <message>
        <source>将上传</source>
        <translation>Would upload</translation>
    </message>
    <message>
        <source>未选中</source>
        <translation>Left out</translation>
    </message>
</context>
<context>
    <name>RunCommand</name>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>导出失败：%1（%2）</source>
        <translation>Export failed: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>RunControlBar</name>
    <message>
        <source>停止</source>
        <translation>Stop</translation>
    </message>
    <message>
        <source>重试失败</source>
        <translation>Retry failed</translation>
    </message>
    <message>
        <source>导出结果</source>
        <translation>Export results</translation>
    </message>
    <message>
        <source>进度</source>
        <translation>Progress</translation>
    </message>
    <message>
        <source>正在重试失败的图片...</source>
        <translation>Retrying the failed pictures...</translation>
    </message>
    <message>
        <source>已导出：</source>
        <translation>Exported: </translation>
    </message>
</context>
<context>
    <name>RunMonitor</name>
    <message numerus="yes">
        <source>%n 张图片上传失败</source>
        <translation>
            <numerusform>%n picture failed to upload</numerusform>
            <numerusform>%n pictures failed to upload</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n 张图片下载失败</source>
        <translation>
            <numerusform>%n picture failed to download</numerusform>
            <numerusform>%n pictures failed to download</numerusform>
        </translation>
    </message>
    <message>
        <source>监视的文件夹已不存在：%1</source>
        <translation>The watched folder is gone: %1</translation>
    </message>
    <message>
        <source>Zamtu批量下载工具</source>
        <translation>Zamtu Batch Tool</translation>
    </message>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>上传：%1</source>
        <translation>Upload: %1</translation>
    </message>
    <message>
        <source>正在监视：%1</source>
        <translation>Watching: %1</translation>
    </message>
    <message>
        <source>下载：%1</source>
        <translation>Download: %1</translation>
    </message>
</context>
<context>
    <name>RunSpeed</name>
    <message>
        <source>%1，%2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>%1（限速 %2）</source>
        <translation>%1 (limit %2)</translation>
    </message>
    <message>
        <source>剩余约 %1 小时 %2 分钟</source>
        <translation>about %1 h %2 min left</translation>
    </message>
    <message numerus="yes">
        <source>剩余约 %n 秒</source>
        <translation>
            <numerusform>about %n second left</numerusform>
            <numerusform>about %n seconds left</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>剩余约 %n 分钟</source>
        <translation>
            <numerusform>about %n minute left</numerusform>
            <numerusform>about %n minutes left</numerusform>
        </translation>
    </message>
    <message>
        <source>%1（限速 %2，按计划）</source>
        <translation>%1 (limited to %2, scheduled)</translation>
    </message>
</context>
<context>
    <name>ScheduleTable</name>
    <message>
        <source>周一</source>
        <translation>Mon</translation>
    </message>
    <message>
        <source>周二</source>
        <translation>Tue</translation>
    </message>
    <message>
        <source>周三</source>
        <translation>Wed</translation>
    </message>
    <message>
        <source>周四</source>
        <translation>Thu</translation>
    </message>
    <message>
        <source>周五</source>
        <translation>Fri</translation>
    </message>
    <message>
        <source>周六</source>
        <translation>Sat</translation>
    </message>
    <message>
        <source>周日</source>
        <translation>Sun</translation>
    </message>
    <message>
        <source>每天</source>
        <translation>Every day</translation>
    </message>
    <message>
        <source>计划限速</source>
        <translation>Scheduled limits</translation>
    </message>
    <message>
        <source>日期</source>
        <translation>Days</translation>
    </message>
    <message>
        <source>开始</source>
        <translation>From</translation>
    </message>
    <message>
        <source>结束</source>
        <translation>To</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>下载</source>
        <translation>Download</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>上传限速</source>
        <translation>Upload limit</translation>
    </message>
    <message>
        <source>下载限速</source>
        <translation>Download limit</translation>
    </message>
    <message>
        <source>不限速</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>一直</source>
        <translation>Always</translation>
    </message>
    <message>
        <source>次日 %1</source>
        <translation>%1 the next day</translation>
    </message>
</context>
<context>
    <name>SendPolicy</name>
    <message>
        <source>已暂停：按流量计费的网络</source>
        <translation>Paused: metered connection</translation>
    </message>
    <message>
        <source>已暂停，至 %1</source>
        <translation>Paused until %1</translation>
    </message>
    <message>
        <source>已暂停</source>
        <translation>Paused</translation>
    </message>
    <message>
        <source>已暂停：按计划，至 %1</source>
        <translation>Paused: scheduled, until %1</translation>
    </message>
    <message>
        <source>已暂停：按计划</source>
        <translation>Paused: scheduled</translation>
    </message>
    <message>
        <source>明天 %1</source>
        <translation>tomorrow %1</translation>
    </message>
    <message>
        <source>%1月%2日 %3</source>
        <translation>%1/%2 %3</translation>
    </message>
</context>
<context>
    <name>ServiceHealth</name>
    <message>
        <source>%1无响应（连续失败 %2 次），本次不再向其发送</source>
        <translation>%1 is not responding (%2 failures in a row); nothing more is sent to it in this run</translation>
    </message>
</context>
<context>
    <name>Session</name>
    <message>
        <source>登录已过期，已自动重新登录</source>
        <translation>The login expired and was renewed</translation>
    </message>
    <message>
        <source>登录已失效，等待重新登录</source>
        <translation>The login is no longer valid; waiting for a new login</translation>
    </message>
</context>
<context>
    <name>SettingsDialog</name>
    <message>
        <source>设置</source>
        <translation>Settings</translation>
    </message>
    <message>
        <source>使用系统代理</source>
        <translation>Use the system&apos;s proxy</translation>
    </message>
    <message>
        <source>不使用代理</source>
        <translation>No proxy</translation>
    </message>
    <message>
        <source>手动</source>
        <translation>Manual</translation>
    </message>
    <message>
        <source>不限速</source>
        <translation>No limit</translation>
    </message>
    <message>
        <source>代理类型</source>
        <translation>Proxy type</translation>
    </message>
    <message>
        <source>代理主机</source>
        <translation>Proxy host</translation>
    </message>
    <message>
        <source>代理端口</source>
        <translation>Proxy port</translation>
    </message>
    <message>
        <source>代理用户名</source>
        <translation>Proxy user name</translation>
    </message>
    <message>
        <source>上传限速</source>
        <translation>Upload limit</translation>
    </message>
    <message>
        <source>下载限速</source>
        <translation>Download limit</translation>
    </message>
    <message>
        <source>代理</source>
        <translation>Proxy</translation>
    </message>
    <message>
        <source>类型</source>
        <translation>Type</translation>
    </message>
    <message>
        <source>主机</source>
        <translation>Host</translation>
    </message>
    <message>
        <source>端口</source>
        <translation>Port</translation>
    </message>
    <message>
        <source>用户名</source>
        <translation>User name</translation>
    </message>
    <message>
        <source>限速</source>
        <translation>Speed limits</translation>
    </message>
    <message>
        <source>桌面</source>
        <translation>Desktop</translation>
    </message>
    <message>
        <source>显示通知</source>
        <translation>Show notifications</translation>
    </message>
    <message>
        <source>登录系统时自动启动，并继续监视上次的文件夹</source>
        <translation>Start when I log in, and go on watching the last folder</translation>
    </message>
    <message>
        <source>计划限速</source>
        <translation>Scheduled limits</translation>
    </message>
    <message>
        <source>添加</source>
        <translation>Add</translation>
    </message>
    <message>
        <source>删除</source>
        <translation>Remove</translation>
    </message>
    <message>
        <source>添加计划</source>
        <translation>Add an entry</translation>
    </message>
    <message>
        <source>删除计划</source>
        <translation>Remove the entry</translation>
    </message>
    <message>
        <source>按流量计费的网络上暂停传输</source>
        <translation>Pause transfers on metered connections</translation>
    </message>
    <message>
        <source>计划限速中的一项无法使用：%1（%2）</source>
        <translation>An entry of the scheduled limits cannot be used: %1 (%2)</translation>
    </message>
</context>
<context>
    <name>SiteMessage</name>
    <message>
        <source>网络连接错误或服务器异常</source>
        <translation>Network error or server failure</translation>
    </message>
    <message>
        <source>系统已经升级，请下载最新版本</source>
        <translation>The system has been upgraded; please download the latest version</translation>
    </message>
    <message>
        <source>登陆超时</source>
        <translation>Login timed out</translation>
    </message>
    <message>
        <source>账号不存在</source>
        <translation>No such account</translation>
    </message>
    <message>
        <source>密码不正确</source>
        <translation>Wrong password</translation>
    </message>
    <message>
        <source>下载编号不存在</source>
        <translation>No such download number</translation>
    </message>
    <message>
        <source>下载编号失效</source>
        <translation>The download number has expired</translation>
    </message>
</context>
<context>
    <name>TrayIcon</name>
    <message>
        <source>显示主窗口</source>
        <translation>Show window</translation>
    </message>
    <message>
        <source>暂停</source>
        <translation>Pause</translation>
    </message>
    <message>
        <source>打开上传文件夹</source>
        <translation>Open upload folder</translation>
    </message>
    <message>
        <source>退出</source>
        <translation>Quit</translation>
    </message>
    <message>
        <source>Zamtu批量下载工具</source>
        <translation>Zamtu Batch Tool</translation>
    </message>
    <message>
        <source>继续</source>
        <translation>Resume</translation>
    </message>
    <message>
        <source>30 分钟</source>
        <translation>30 minutes</translation>
    </message>
    <message>
        <source>1 小时</source>
        <translation>1 hour</translation>
    </message>
    <message>
        <source>直到明天</source>
        <translation>Until tomorrow</translation>
    </message>
    <message>
        <source>直到手动继续</source>
        <translation>Until resumed</translation>
    </message>
</context>
<context>
    <name>UIController</name>
    <message>
        <source>程序仍在后台运行，可从托盘图标打开</source>
        <translation>The program keeps running in the background; open it from the tray icon</translation>
    </message>
    <message>
        <source>正在上传，确定要停止并退出吗？</source>
        <translation>An upload is under way. Stop it and quit?</translation>
    </message>
    <message>
        <source>正在下载，确定要停止并退出吗？</source>
        <translation>A download is under way. Stop it and quit?</translation>
    </message>
    <message>
        <source>提示</source>
        <translation>Notice</translation>
    </message>
</context>
<context>
    <name>Upload2Widget</name>
    <message>
        <source>浏览...</source>
        <translation>Browse...</translation>
    </message>
    <message>
        <source>开始上传</source>
        <translation>Start upload</translation>
    </message>
    <message>
        <source>重新核对已登记的图片</source>
        <translation>Check registered pictures again</translation>
    </message>
    <message>
        <source>持续监视文件夹</source>
        <translation>Keep watching the folder</translation>
    </message>
    <message>
        <source>未选中的图片...</source>
        <translation>Pictures left out...</translation>
    </message>
    <message>
        <source>请选择目录后点击上传图片（后缀：.jpeg,.jpg,.png,.gif；宽高和大于：2000；文件名：含中文）</source>
        <translation>Choose a folder, then start the upload (types: .jpeg, .jpg, .png, .gif; width plus height above 2000; Chinese in the file name)</translation>
    </message>
    <message>
        <source>图片目录：</source>
        <translation>Picture folder:</translation>
    </message>
    <message>
        <source>图片目录</source>
        <translation>Picture folder</translation>
    </message>
    <message>
        <source>上传记录</source>
        <translation>Upload log</translation>
    </message>
    <message>
        <source>正在监视：</source>
        <translation>Watching: </translation>
    </message>
    <message>
        <source>上传结果.csv</source>
        <translation>upload-results.csv</translation>
    </message>
    <message>
        <source>请选择上传文件夹</source>
        <translation>Choose the upload folder</translation>
    </message>
    <message>
        <source>正在上传...</source>
        <translation>Uploading...</translation>
    </message>
    <message>
        <source>请等本次上传结束后再重试</source>
        <translation>Please retry once this upload has ended</translation>
    </message>
    <message>
        <source>准备就绪...</source>
        <translation>Ready...</translation>
    </message>
    <message>
        <source>总图片：%1 已经存在：%2 上传失败：%3 上传成功:%4</source>
        <translation>Pictures: %1  Already stored: %2  Failed: %3  Uploaded: %4</translation>
    </message>
    <message>
        <source> 已登记：%1</source>
        <translation>  Registered: %1</translation>
    </message>
    <message>
        <source> 未选中：%1</source>
        <translation>  Left out: %1</translation>
    </message>
    <message numerus="yes">
        <source>上次上传未完成：%n 张图片未结束</source>
        <translation>
            <numerusform>The last upload did not finish: %n picture still open</numerusform>
            <numerusform>The last upload did not finish: %n pictures still open</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UploadCommand</name>
    <message>
        <source>上传目录不存在：%1</source>
        <translation>The upload folder does not exist: %1</translation>
    </message>
</context>
<context>
    <name>UploadRecorder</name>
    <message>
        <source>、</source>
        <translation>, </translation>
    </message>
    <message numerus="yes">
        <source> 等 %n 个目录</source>
        <translation>
            <numerusform> and %n folder in all</numerusform>
            <numerusform> and %n folders in all</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>另有 %n 张图片已发送但尚未登记，不在本次目录中：%1；上传所在目录即可补登记</source>
        <translation>
            <numerusform>%n more picture was sent but not registered, outside this folder: %1; upload its folder to register it</numerusform>
            <numerusform>%n more pictures were sent but not registered, outside this folder: %1; upload their folders to register them</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>UploadRun</name>
    <message>
        <source>监视的文件夹已不存在：%1</source>
        <translation>The watched folder is gone: %1</translation>
    </message>
    <message>
        <source>另一个上传正在进行</source>
        <translation>Another upload is under way</translation>
    </message>
    <message>
        <source>正在查找图片...</source>
        <translation>Looking for pictures...</translation>
    </message>
    <message>
        <source>试运行完毕：将上传 %1，已登记 %2，未选中 %3</source>
        <translation>Dry run finished: would upload %1, registered %2, left out %3</translation>
    </message>
    <message>
        <source>，已登记 %1</source>
        <translation>, registered %1</translation>
    </message>
    <message>
        <source>，未选中 %1</source>
        <translation>, left out %1</translation>
    </message>
    <message>
        <source>上传</source>
        <translation>Upload</translation>
    </message>
    <message>
        <source>总图片 %1，已经存在 %2，上传失败 %3，上传成功 %4</source>
        <translation>pictures %1, already stored %2, failed %3, uploaded %4</translation>
    </message>
    <message>
        <source>，已停止 %1</source>
        <translation>, stopped %1</translation>
    </message>
    <message>
        <source>图片读取完毕！</source>
        <translation>All pictures read.</translation>
    </message>
    <message>
        <source>读取失败：%1</source>
        <translation>Read failed: %1</translation>
    </message>
    <message>
        <source>开始上传：%1</source>
        <translation>Uploading: %1</translation>
    </message>
    <message>
        <source>发送图片：%1</source>
        <translation>Sending: %1</translation>
    </message>
    <message>
        <source>补登记：%1</source>
        <translation>Registering what was sent before: %1</translation>
    </message>
    <message>
        <source>图片已存在：%1</source>
        <translation>Already stored: %1</translation>
    </message>
    <message>
        <source>发送成功：%1</source>
        <translation>Sent: %1</translation>
    </message>
    <message>
        <source>上传成功：%1</source>
        <translation>Uploaded: %1</translation>
    </message>
    <message>
        <source>查询失败：%1</source>
        <translation>Query failed: %1</translation>
    </message>
    <message>
        <source>发送失败：%1</source>
        <translation>Sending failed: %1</translation>
    </message>
    <message>
        <source>登记失败：%1</source>
        <translation>Registration failed: %1</translation>
    </message>
    <message numerus="yes">
        <source>已登记：%n 张图片未变，无需再次上传</source>
        <translation>
            <numerusform>Registered: %n picture unchanged, nothing to upload</numerusform>
            <numerusform>Registered: %n pictures unchanged, nothing to upload</numerusform>
        </translation>
    </message>
</context>
</TS>
