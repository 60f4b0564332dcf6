<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="es">
<context>
    <name>CaptureSave</name>
    <message>
        <source>Cannot write the capture %1: %2</source>
        <translation>No se pudo escribir la captura %1: %2</translation>
    </message>
    <message>
        <source>Save capture</source>
        <translation>Guardar captura</translation>
    </message>
    <message>
        <source>Captures for Wireshark (*.pcapng)</source>
        <translation>Capturas para Wireshark (*.pcapng)</translation>
    </message>
    <message>
        <source>Capture saved to %1</source>
        <translation>Captura guardada en %1</translation>
    </message>
</context>
<context>
    <name>Colors</name>
    <message>
        <source>Black</source>
        <translation>Negro</translation>
    </message>
    <message>
        <source>Maroon</source>
        <translation>Granate</translation>
    </message>
    <message>
        <source>Green</source>
        <translation>Verde</translation>
    </message>
    <message>
        <source>Olive</source>
        <translation>Oliva</translation>
    </message>
    <message>
        <source>Navy</source>
        <translation>Azul marino</translation>
    </message>
    <message>
        <source>Purple</source>
        <translation>Púrpura</translation>
    </message>
    <message>
        <source>Teal</source>
        <translation>Verde azulado</translation>
    </message>
    <message>
        <source>Gray</source>
        <translation>Gris</translation>
    </message>
    <message>
        <source>Silver</source>
        <translation>Plata</translation>
    </message>
    <message>
        <source>Red</source>
        <translation>Rojo</translation>
    </message>
    <message>
        <source>Lime</source>
        <translation>Lima</translation>
    </message>
    <message>
        <source>Yellow</source>
        <translation>Amarillo</translation>
    </message>
    <message>
        <source>Blue</source>
        <translation>Azul</translation>
    </message>
    <message>
        <source>Fuchsia</source>
        <translation>Fucsia</translation>
    </message>
    <message>
        <source>Aqua</source>
        <translation>Aguamarina</translation>
    </message>
    <message>
        <source>White</source>
        <translation>Blanco</translation>
    </message>
</context>
<context>
    <name>FieldGridWords</name>
    <message>
        <source>Yes</source>
        <translation>Sí</translation>
    </message>
    <message>
        <source>No</source>
        <translation>No</translation>
    </message>
    <message>
        <source>AlphaNumeric</source>
        <translation>Alfanumérico</translation>
    </message>
    <message>
        <source>Alpha</source>
        <translation>Alfabético</translation>
    </message>
    <message>
        <source>Currency</source>
        <translation>Moneda</translation>
    </message>
    <message>
        <source>Numeric</source>
        <translation>Numérico</translation>
    </message>
    <message>
        <source>Decimal</source>
        <translation>Decimal</translation>
    </message>
    <message>
        <source>Hexa</source>
        <translation>Hexadecimal</translation>
    </message>
    <message>
        <source>Binary</source>
        <translation>Binario</translation>
    </message>
    <message>
        <source>Boolean</source>
        <translation>Booleano</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Simple</source>
        <translation>Simple</translation>
    </message>
    <message>
        <source>DropDown</source>
        <translation>Desplegable</translation>
    </message>
    <message>
        <source>DropDownList</source>
        <translation>Lista desplegable</translation>
    </message>
</context>
<context>
    <name>Language</name>
    <message>
        <source>System</source>
        <translation>Sistema</translation>
    </message>
</context>
<context>
    <name>Prompts</name>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>Information</source>
        <translation>Información</translation>
    </message>
    <message>
        <source>Input text:</source>
        <translation>Ingrese el texto:</translation>
    </message>
    <message>
        <source>%1 already exists.
Do you want to replace it?</source>
        <translation>%1 ya existe.
¿Desea reemplazarlo?</translation>
    </message>
</context>
<context>
    <name>QObject</name>
    <message>
        <source>Device this port is on, or a network address: tcp://HOST:PORT, rfc2217://HOST:PORT[?timeout=S][&amp;gap=MS]</source>
        <translation>Dispositivo de este puerto, o una dirección de red: tcp://HOST:PUERTO, rfc2217://HOST:PUERTO[?timeout=S][&amp;gap=MS]</translation>
    </message>
</context>
<context>
    <name>ReportWords</name>
    <message>
        <source>written</source>
        <translation>escrito</translation>
    </message>
    <message>
        <source>ACK</source>
        <translation>ACK</translation>
    </message>
    <message>
        <source>busy</source>
        <translation>ocupado</translation>
    </message>
    <message>
        <source>answer</source>
        <translation>respuesta</translation>
    </message>
    <message>
        <source>result</source>
        <translation>resultado</translation>
    </message>
    <message>
        <source>answer time (last byte written to final answer)</source>
        <translation>tiempo de respuesta (del último byte escrito a la respuesta final)</translation>
    </message>
    <message>
        <source>answer after %1</source>
        <translation>respuesta tras %1</translation>
    </message>
    <message>
        <source>no answer</source>
        <translation>sin respuesta</translation>
    </message>
    <message>
        <source>No exchanges.</source>
        <translation>Sin intercambios.</translation>
    </message>
    <message>
        <source>No answers.</source>
        <translation>Sin respuestas.</translation>
    </message>
    <message>
        <source>No status texts.</source>
        <translation>Sin textos de estado.</translation>
    </message>
    <message>
        <source>%1: no answers</source>
        <translation>%1: sin respuestas</translation>
    </message>
    <message>
        <source>%1 (%2 drawn)</source>
        <translation>%1 (%2 dibujados)</translation>
    </message>
    <message>
        <source>%1 exchanges, %2 per column: the worst result, busy reports, the longest answer time</source>
        <translation>%1 intercambios, %2 por columna: el peor resultado, los avisos de ocupado, el tiempo de respuesta más largo</translation>
    </message>
    <message>
        <source>%1 more commands not drawn; the JSON report has every time.</source>
        <translation>%1 comandos más sin dibujar; el informe JSON tiene todos los tiempos.</translation>
    </message>
    <message numerus="yes">
        <source>%n answer change(s)</source>
        <translation>
            <numerusform>%n cambio de respuesta</numerusform>
            <numerusform>%n cambios de respuesta</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>(and %n ignored)</source>
        <translation>
            <numerusform>(y %n ignorado)</numerusform>
            <numerusform>(y %n ignorados)</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n step(s) in one run only</source>
        <translation>
            <numerusform>%n paso en una sola ejecución</numerusform>
            <numerusform>%n pasos en una sola ejecución</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n significant slowdown(s)</source>
        <translation>
            <numerusform>%n ralentización significativa</numerusform>
            <numerusform>%n ralentizaciones significativas</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n significant speed-up(s)</source>
        <translation>
            <numerusform>%n aceleración significativa</numerusform>
            <numerusform>%n aceleraciones significativas</numerusform>
        </translation>
    </message>
    <message>
        <source>note: the runs&apos; own answer times spread wider (interquartile range up to %1) than the least change that counts, so the test is weak for %2: compare runs made on a quiet machine</source>
        <translation>nota: los tiempos de respuesta de las propias ejecuciones varían más (rango intercuartílico de hasta %1) que el menor cambio que cuenta, así que la prueba es débil para %2: compare ejecuciones hechas en una máquina tranquila</translation>
    </message>
    <message numerus="yes">
        <source> and %n more</source>
        <translation>
            <numerusform> y %n más</numerusform>
            <numerusform> y %n más</numerusform>
        </translation>
    </message>
    <message>
        <source>too few to test</source>
        <translation>muy pocos para probar</translation>
    </message>
    <message>
        <source>exact</source>
        <translation>exacto</translation>
    </message>
    <message>
        <source>normal</source>
        <translation>normal</translation>
    </message>
    <message>
        <source>slower</source>
        <translation>más lento</translation>
    </message>
    <message>
        <source>faster</source>
        <translation>más rápido</translation>
    </message>
    <message>
        <source>%1   A %2 → B %3 (median, %4)</source>
        <translation>%1   A %2 → B %3 (mediana, %4)</translation>
    </message>
    <message>
        <source>outcome</source>
        <translation>resultado</translation>
    </message>
    <message>
        <source>return code</source>
        <translation>código de retorno</translation>
    </message>
    <message>
        <source>status</source>
        <translation>estado</translation>
    </message>
    <message>
        <source>missing</source>
        <translation>ausente</translation>
    </message>
    <message>
        <source>fiscal</source>
        <translation>fiscal</translation>
    </message>
    <message>
        <source>printer</source>
        <translation>impresora</translation>
    </message>
    <message>
        <source>step</source>
        <translation>paso</translation>
    </message>
    <message>
        <source>only in A</source>
        <translation>solo en A</translation>
    </message>
    <message>
        <source>only in B</source>
        <translation>solo en B</translation>
    </message>
    <message>
        <source>answered</source>
        <translation>respondido</translation>
    </message>
    <message>
        <source>no answer (%1)</source>
        <translation>sin respuesta (%1)</translation>
    </message>
    <message>
        <source>(none)</source>
        <translation>(ninguno)</translation>
    </message>
</context>
<context>
    <name>quorvel::app::TFormAbout</name>
    <message>
        <source>English</source>
        <extracomment>The name of the language the window is shown in, in that language.</extracomment>
        <translation>Español</translation>
    </message>
    <message>
        <source>About ...</source>
        <translation>Acerca de ...</translation>
    </message>
    <message>
        <source>Language: %1</source>
        <translation>Idioma: %1</translation>
    </message>
    <message>
        <source>OK</source>
        <translation>Aceptar</translation>
    </message>
</context>
<context>
    <name>quorvel::app::TFormChildLogWindow</name>
    <message>
        <source>Log window</source>
        <translation>Registro de comunicaciones</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copiar</translation>
    </message>
    <message>
        <source>C&amp;lear</source>
        <translation>&amp;Limpiar</translation>
    </message>
    <message>
        <source>a FIFO</source>
        <translation>una FIFO</translation>
    </message>
    <message>
        <source>a folder</source>
        <translation>una carpeta</translation>
    </message>
    <message>
        <source>a socket</source>
        <translation>un socket</translation>
    </message>
    <message>
        <source>a device</source>
        <translation>un dispositivo</translation>
    </message>
    <message>
        <source>not a regular file</source>
        <translation>algo que no es un archivo regular</translation>
    </message>
    <message>
        <source>The log file %1 is %2. It was not written, so that whatever reads it is left alone; the log is kept in the log window only.</source>
        <translation>El archivo de registro %1 es %2. No se escribió en él, para no alterar lo que lo lee; el registro se conserva solo en la ventana de registro.</translation>
    </message>
    <message>
        <source>The log file %1 is a symbolic link. It was not opened, so that the file it points to is left alone; the log is kept in the log window only.</source>
        <translation>El archivo de registro %1 es un enlace simbólico. No se abrió, para no alterar el archivo al que apunta; el registro se conserva solo en la ventana de registro.</translation>
    </message>
    <message>
        <source>The log file %1 could not be written: %2. Later entries are kept in the log window only.</source>
        <translation>No se pudo escribir el archivo de registro %1: %2. Las entradas siguientes se conservan solo en la ventana de registro.</translation>
    </message>
    <message>
        <source>Communication log</source>
        <translation>Registro de comunicaciones</translation>
    </message>
    <message>
        <source>&amp;Save as capture…</source>
        <translation>&amp;Guardar como captura…</translation>
    </message>
</context>
<context>
    <name>quorvel::app::TFormChildMonitorWindow</name>
    <message>
        <source>Monitor %1</source>
        <translation>Monitor %1</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Detener</translation>
    </message>
    <message>
        <source>Stop forwarding and remove the link</source>
        <translation>Dejar de reenviar y eliminar el enlace</translation>
    </message>
    <message>
        <source>Save &amp;capture…</source>
        <translation>Guardar &amp;captura…</translation>
    </message>
    <message>
        <source>Save what crossed the line as a capture for Wireshark</source>
        <translation>Guardar lo que pasó por la línea como captura para Wireshark</translation>
    </message>
    <message>
        <source>Select a transaction to see its fields and frames.</source>
        <translation>Seleccione una transacción para ver sus campos y tramas.</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Comando</translation>
    </message>
    <message>
        <source>Count</source>
        <translation>Cantidad</translation>
    </message>
    <message>
        <source>Errors</source>
        <translation>Errores</translation>
    </message>
    <message>
        <source>p50, ms</source>
        <translation>p50, ms</translation>
    </message>
    <message>
        <source>p95, ms</source>
        <translation>p95, ms</translation>
    </message>
    <message>
        <source>max, ms</source>
        <translation>máx., ms</translation>
    </message>
    <message>
        <source>the application set %1 bit/s</source>
        <translation>la aplicación fijó %1 bit/s</translation>
    </message>
    <message>
        <source>the application opened the link</source>
        <translation>la aplicación abrió el enlace</translation>
    </message>
    <message>
        <source>the application closed the link</source>
        <translation>la aplicación cerró el enlace</translation>
    </message>
    <message>
        <source>the printer&apos;s line was closed</source>
        <translation>se cerró la línea de la impresora</translation>
    </message>
    <message>
        <source>Monitoring: the application opens %1 (%2), the printer is on %3</source>
        <translation>Monitoreando: la aplicación abre %1 (%2), la impresora está en %3</translation>
    </message>
    <message>
        <source>Stopped; the link %1 is removed</source>
        <translation>Detenido; se eliminó el enlace %1</translation>
    </message>
    <message>
        <source>Not forwarding</source>
        <translation>Sin reenvío</translation>
    </message>
    <message>
        <source> — %1 row</source>
        <translation> — %1 fila</translation>
    </message>
    <message>
        <source> — %1 rows</source>
        <translation> — %1 filas</translation>
    </message>
    <message>
        <source>; last: %1</source>
        <translation>; último: %1</translation>
    </message>
    <message>
        <source>; %1 bytes not shown (the window fell behind)</source>
        <translation>; %1 bytes sin mostrar (la ventana se retrasó)</translation>
    </message>
    <message>
        <source>NAKs while it was open: %1</source>
        <translation>NAK mientras estaba abierta: %1</translation>
    </message>
    <message>
        <source>busy reports: %1</source>
        <translation>avisos de ocupado: %1</translation>
    </message>
    <message>
        <source>Transaction details</source>
        <translation>Detalles de la transacción</translation>
    </message>
    <message>
        <source>Transactions</source>
        <translation>Transacciones</translation>
    </message>
    <message>
        <source>Statistics per command</source>
        <translation>Estadísticas por comando</translation>
    </message>
</context>
<context>
    <name>quorvel::app::TFormChildPlanWindow</name>
    <message>
        <source>Step</source>
        <translation>Paso</translation>
    </message>
    <message>
        <source>State</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Tiempo</translation>
    </message>
    <message>
        <source>waiting</source>
        <translation>en espera</translation>
    </message>
    <message>
        <source>running</source>
        <translation>en curso</translation>
    </message>
    <message>
        <source>passed</source>
        <translation>aprobado</translation>
    </message>
    <message>
        <source>failed</source>
        <translation>fallido</translation>
    </message>
    <message>
        <source>skipped</source>
        <translation>omitido</translation>
    </message>
    <message>
        <source>flaky</source>
        <translation>inestable</translation>
    </message>
    <message>
        <source>interrupted</source>
        <translation>interrumpido</translation>
    </message>
    <message>
        <source>Plan %1</source>
        <translation>Plan %1</translation>
    </message>
    <message>
        <source>Plan %1 [%2]</source>
        <translation>Plan %1 [%2]</translation>
    </message>
    <message>
        <source>   the run was stopped</source>
        <translation>   la ejecución se detuvo</translation>
    </message>
    <message>
        <source>&amp;Stop</source>
        <translation>&amp;Detener</translation>
    </message>
    <message>
        <source>Stop the run: the exchange under way is cancelled, teardown runs</source>
        <translation>Detener la ejecución: se cancela el intercambio en curso y se ejecuta el cierre</translation>
    </message>
    <message>
        <source>Save &amp;report...</source>
        <translation>&amp;Guardar informe...</translation>
    </message>
    <message>
        <source>Select a step: what the plan expects of it</source>
        <translation>Seleccione un paso: lo que el plan espera de él</translation>
    </message>
    <message>
        <source>... and what came back</source>
        <translation>... y lo que se recibió</translation>
    </message>
    <message>
        <source>E&amp;xpected</source>
        <translation>Espe&amp;rado</translation>
    </message>
    <message>
        <source>&amp;Got</source>
        <translation>Re&amp;cibido</translation>
    </message>
    <message>
        <source>&amp;Answer</source>
        <translation>Respues&amp;ta</translation>
    </message>
    <message>
        <source>Fra&amp;mes</source>
        <translation>Tra&amp;mas</translation>
    </message>
    <message>
        <source>S&amp;tep</source>
        <translation>Pa&amp;so</translation>
    </message>
    <message>
        <source>P&amp;ictures</source>
        <translation>&amp;Imágenes</translation>
    </message>
    <message>
        <source> - stopping</source>
        <translation> - deteniendo</translation>
    </message>
    <message>
        <source>Step %1 of %2   %3</source>
        <translation>Paso %1 de %2   %3</translation>
    </message>
    <message>
        <source>%1 step</source>
        <translation>%1 paso</translation>
    </message>
    <message>
        <source>%1 steps</source>
        <translation>%1 pasos</translation>
    </message>
    <message>
        <source>%1, line %2

%3</source>
        <translation>%1, línea %2

%3</translation>
    </message>
    <message>
        <source>
error: %1</source>
        <translation>
error: %1</translation>
    </message>
    <message>
        <source>
attempts: %1</source>
        <translation>
intentos: %1</translation>
    </message>
    <message>
        <source>
time: %1</source>
        <translation>
tiempo: %1</translation>
    </message>
    <message>
        <source>No answer.</source>
        <translation>Sin respuesta.</translation>
    </message>
    <message>
        <source>(frames not kept)</source>
        <translation>(tramas no conservadas)</translation>
    </message>
    <message>
        <source>Save report</source>
        <translation>Guardar informe</translation>
    </message>
    <message>
        <source>The report could not be written to %1: %2</source>
        <translation>No se pudo escribir el informe en %1: %2</translation>
    </message>
    <message>
        <source>%1, %2</source>
        <translation>%1, %2</translation>
    </message>
    <message>
        <source>Write the run as an HTML page, as JUnit XML or as a JSON run report</source>
        <translation>Guardar la ejecución como página HTML, como JUnit XML o como informe de ejecución JSON</translation>
    </message>
    <message>
        <source>&amp;Compare with report...</source>
        <translation>Comparar co&amp;n informe...</translation>
    </message>
    <message>
        <source>What changed from a saved JSON run report to this run</source>
        <translation>Qué cambió desde un informe de ejecución JSON guardado hasta esta ejecución</translation>
    </message>
    <message>
        <source>HTML report (*.html);;JUnit XML (*.xml);;JSON run report (*.json)</source>
        <translation>Informe HTML (*.html);;JUnit XML (*.xml);;Informe de ejecución JSON (*.json)</translation>
    </message>
    <message>
        <source>Compare with report</source>
        <translation>Comparar con informe</translation>
    </message>
    <message>
        <source>JSON run report (*.json)</source>
        <translation>Informe de ejecución JSON (*.json)</translation>
    </message>
    <message>
        <source>this run</source>
        <translation>esta ejecución</translation>
    </message>
    <message>
        <source>Printer answer = &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>Respuesta de la impresora = &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Fiscal answer = &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>Respuesta fiscal = &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Return code = &lt;b&gt;%1&lt;/b&gt;</source>
        <translation>Código de retorno = &lt;b&gt;%1&lt;/b&gt;</translation>
    </message>
    <message>
        <source>Plan progress</source>
        <translation>Avance del plan</translation>
    </message>
    <message>
        <source>Plan steps</source>
        <translation>Pasos del plan</translation>
    </message>
    <message numerus="yes">
        <source>%n passed</source>
        <translation>
            <numerusform>%n aprobado</numerusform>
            <numerusform>%n aprobados</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n failed</source>
        <translation>
            <numerusform>%n fallido</numerusform>
            <numerusform>%n fallidos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n skipped</source>
        <translation>
            <numerusform>%n omitido</numerusform>
            <numerusform>%n omitidos</numerusform>
        </translation>
    </message>
    <message numerus="yes">
        <source>%n interrupted</source>
        <translation>
            <numerusform>%n interrumpido</numerusform>
            <numerusform>%n interrumpidos</numerusform>
        </translation>
    </message>
</context>
<context>
    <name>quorvel::app::TFormCompare</name>
    <message>
        <source>Comparison: %1 and %2</source>
        <translation>Comparación: %1 y %2</translation>
    </message>
    <message>
        <source>A: %1
B: %2
</source>
        <translation>A: %1
B: %2
</translation>
    </message>
    <message>
        <source>Warning: %1
</source>
        <translation>Advertencia: %1
</translation>
    </message>
    <message>
        <source>Change</source>
        <translation>Cambio</translation>
    </message>
    <message>
        <source>Step</source>
        <translation>Paso</translation>
    </message>
    <message>
        <source>What</source>
        <translation>Qué</translation>
    </message>
    <message>
        <source>A</source>
        <translation>A</translation>
    </message>
    <message>
        <source>B</source>
        <translation>B</translation>
    </message>
    <message>
        <source>Status texts</source>
        <translation>Textos de estado</translation>
    </message>
    <message>
        <source>Changed answers</source>
        <translation>Respuestas modificadas</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Comando</translation>
    </message>
    <message>
        <source>n A</source>
        <translation>n A</translation>
    </message>
    <message>
        <source>n B</source>
        <translation>n B</translation>
    </message>
    <message>
        <source>median A</source>
        <translation>mediana A</translation>
    </message>
    <message>
        <source>median B</source>
        <translation>mediana B</translation>
    </message>
    <message>
        <source>change</source>
        <translation>cambio</translation>
    </message>
    <message>
        <source>p95 A</source>
        <translation>p95 A</translation>
    </message>
    <message>
        <source>p95 B</source>
        <translation>p95 B</translation>
    </message>
    <message>
        <source>p (U test)</source>
        <translation>p (prueba U)</translation>
    </message>
    <message>
        <source>Answer times per command</source>
        <translation>Tiempos de respuesta por comando</translation>
    </message>
    <message>
        <source> (ignored)</source>
        <translation> (ignorado)</translation>
    </message>
    <message>
        <source>geometric mean</source>
        <translation>media geométrica</translation>
    </message>
</context>
<context>
    <name>quorvel::app::TFormMain</name>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Nuevo</translation>
    </message>
    <message>
        <source>New terminal file</source>
        <translation>Nuevo archivo de terminal</translation>
    </message>
    <message>
        <source>&amp;Open</source>
        <translation>&amp;Abrir</translation>
    </message>
    <message>
        <source>Open terminal file</source>
        <translation>Abrir archivo de terminal</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Cerrar</translation>
    </message>
    <message>
        <source>Close terminal file</source>
        <translation>Cerrar archivo de terminal</translation>
    </message>
    <message>
        <source>Save Terminal &amp;As ...</source>
        <translation>&amp;Guardar terminal como ...</translation>
    </message>
    <message>
        <source>Save terminal file</source>
        <translation>Guardar archivo de terminal</translation>
    </message>
    <message>
        <source>&amp;Monitor…</source>
        <translation>&amp;Monitor…</translation>
    </message>
    <message>
        <source>Monitor an application and its printer</source>
        <translation>Monitorear una aplicación y su impresora</translation>
    </message>
    <message>
        <source>E&amp;xit</source>
        <translation>&amp;Salir</translation>
    </message>
    <message>
        <source>Application exit </source>
        <translation>Salir de la aplicación</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Deshacer</translation>
    </message>
    <message>
        <source>Undo|Undo the last change made in the command tree or a command&apos;s fields</source>
        <translation>Deshacer|Deshacer el último cambio hecho en el árbol de comandos o en los campos de un comando</translation>
    </message>
    <message>
        <source>Cu&amp;t</source>
        <translation>Cor&amp;tar</translation>
    </message>
    <message>
        <source>Cut|Cut</source>
        <translation>Cortar|Cortar</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copiar</translation>
    </message>
    <message>
        <source>Copy|Copy</source>
        <translation>Copiar|Copiar</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Pegar</translation>
    </message>
    <message>
        <source>Paste|Paste</source>
        <translation>Pegar|Pegar</translation>
    </message>
    <message>
        <source>&amp;Cascade</source>
        <translation>&amp;Cascada</translation>
    </message>
    <message>
        <source>Cascade windows</source>
        <translation>Ventanas en cascada</translation>
    </message>
    <message>
        <source>Tile &amp;Horizontally</source>
        <translation>Mosaico &amp;horizontal</translation>
    </message>
    <message>
        <source>Tile horizontally</source>
        <translation>Mosaico horizontal</translation>
    </message>
    <message>
        <source>&amp;Tile Vertically</source>
        <translation>Mosaico &amp;vertical</translation>
    </message>
    <message>
        <source>Tile vertically</source>
        <translation>Mosaico vertical</translation>
    </message>
    <message>
        <source>&amp;Minimize All</source>
        <translation>&amp;Minimizar todo</translation>
    </message>
    <message>
        <source>Minimize windows</source>
        <translation>Minimizar las ventanas</translation>
    </message>
    <message>
        <source>&amp;Arrange</source>
        <translation>&amp;Organizar</translation>
    </message>
    <message>
        <source>Arrange windows</source>
        <translation>Organizar las ventanas</translation>
    </message>
    <message>
        <source>Edit &amp;fixed answer fields</source>
        <translation>Editar respuestas &amp;fijas</translation>
    </message>
    <message>
        <source>Edit fixed answer fields</source>
        <translation>Editar respuestas fijas</translation>
    </message>
    <message>
        <source>&amp;Test fixed answer fields</source>
        <translation>&amp;Probar respuestas fijas</translation>
    </message>
    <message>
        <source>Test fixed answer fields</source>
        <translation>Probar respuestas fijas</translation>
    </message>
    <message>
        <source>Edit Return &amp;code </source>
        <translation>Editar &amp;códigos de retorno</translation>
    </message>
    <message>
        <source>Edit return code description</source>
        <translation>Editar la descripción de los códigos de retorno</translation>
    </message>
    <message>
        <source>Re&amp;set serial ports</source>
        <translation>&amp;Reiniciar puertos serie</translation>
    </message>
    <message>
        <source>Reset all open serial ports</source>
        <translation>Reiniciar todos los puertos serie abiertos</translation>
    </message>
    <message>
        <source>&amp;Preferences</source>
        <translation>Pr&amp;eferencias</translation>
    </message>
    <message>
        <source>System preferences|System preferences</source>
        <translation>Preferencias del sistema|Preferencias del sistema</translation>
    </message>
    <message>
        <source>&amp;About...</source>
        <translation>&amp;Acerca de...</translation>
    </message>
    <message>
        <source>About|Displays program information, version number, and copyright</source>
        <translation>Acerca de|Muestra la información del programa, el número de versión y los derechos de autor</translation>
    </message>
    <message>
        <source>&amp;File</source>
        <translation>&amp;Archivo</translation>
    </message>
    <message>
        <source>File related commands</source>
        <translation>Comandos de archivo</translation>
    </message>
    <message>
        <source>Save terminal file &amp;As ...</source>
        <translation>&amp;Guardar archivo de terminal como ...</translation>
    </message>
    <message>
        <source>&amp;Edit</source>
        <translation>&amp;Edición</translation>
    </message>
    <message>
        <source>Edit commands</source>
        <translation>Comandos de edición</translation>
    </message>
    <message>
        <source>&amp;Options</source>
        <translation>&amp;Opciones</translation>
    </message>
    <message>
        <source>Options|Options </source>
        <translation>Opciones|Opciones</translation>
    </message>
    <message>
        <source>&amp;Plan</source>
        <translation>&amp;Plan</translation>
    </message>
    <message>
        <source>Regression plans: record one while sending, run one</source>
        <translation>Planes de regresión: grabar uno mientras se envía, ejecutar uno</translation>
    </message>
    <message>
        <source>&amp;Window</source>
        <translation>&amp;Ventana</translation>
    </message>
    <message>
        <source>Window related commands</source>
        <translation>Comandos de ventana</translation>
    </message>
    <message>
        <source>&amp;Help</source>
        <translation>A&amp;yuda</translation>
    </message>
    <message>
        <source>Help topics</source>
        <translation>Temas de ayuda</translation>
    </message>
    <message>
        <source>Toolbar</source>
        <translation>Barra de herramientas</translation>
    </message>
    <message>
        <source>Save terminal file as ...</source>
        <translation>Guardar archivo de terminal como ...</translation>
    </message>
    <message>
        <source>Disable Fiscal port</source>
        <translation>Desactivar el puerto fiscal</translation>
    </message>
    <message>
        <source>Enable Fiscal port</source>
        <translation>Activar el puerto fiscal</translation>
    </message>
    <message>
        <source>Disabled</source>
        <translation>Desactivado</translation>
    </message>
    <message>
        <source>Open dialog</source>
        <translation>Abrir</translation>
    </message>
    <message>
        <source>Save as </source>
        <translation>Guardar como</translation>
    </message>
    <message>
        <source>Running plan ...</source>
        <translation>Ejecutando plan ...</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Quorvel Files ( *.qvl) (*.qvl)</source>
        <translation>Archivos de Quorvel ( *.qvl) (*.qvl)</translation>
    </message>
    <message>
        <source>More tools</source>
        <translation>Más herramientas</translation>
    </message>
</context>
<context>
    <name>quorvel::app::TFormMonitorDialog</name>
    <message>
        <source>Choose the printer&apos;s port.</source>
        <translation>Elija el puerto de la impresora.</translation>
    </message>
    <message>
        <source>The terminal file %1 does not exist.</source>
        <translation>El archivo de terminal %1 no existe.</translation>
    </message>
    <message>
        <source>Monitor</source>
        <translation>Monitor</translation>
    </message>
    <message>
        <source>/dev/ttyUSB0, tcp://HOST:PORT, rfc2217://HOST:PORT</source>
        <translation>/dev/ttyUSB0, tcp://HOST:PUERTO, rfc2217://HOST:PUERTO</translation>
    </message>
    <message>
        <source>A device path, tcp://HOST:PORT or rfc2217://HOST:PORT</source>
        <translation>Una ruta de dispositivo, tcp://HOST:PUERTO o rfc2217://HOST:PUERTO</translation>
    </message>
    <message>
        <source>The application opens this path; it becomes a link to the monitor&apos;s port</source>
        <translation>La aplicación abre esta ruta; se convierte en un enlace al puerto del monitor</translation>
    </message>
    <message>
        <source>none: fields in hexadecimal</source>
        <translation>ninguno: campos en hexadecimal</translation>
    </message>
    <message>
        <source>&amp;Browse...</source>
        <translation>E&amp;xaminar...</translation>
    </message>
    <message>
        <source>&amp;Printer&apos;s port:</source>
        <translation>Puerto de la &amp;impresora:</translation>
    </message>
    <message>
        <source>&amp;Link for the application:</source>
        <translation>&amp;Enlace para la aplicación:</translation>
    </message>
    <message>
        <source>&amp;Terminal file:</source>
        <translation>Archivo de &amp;terminal:</translation>
    </message>
    <message>
        <source>Terminal file</source>
        <translation>Archivo de terminal</translation>
    </message>
    <message>
        <source>Quorvel Files ( *.qvl) (*.qvl)</source>
        <translation>Archivos de Quorvel ( *.qvl) (*.qvl)</translation>
    </message>
    <message>
        <source>&amp;OK</source>
        <translation>&amp;Aceptar</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
</context>
<context>
    <name>quorvel::app::TFormPreferences</name>
    <message>
        <source>System preferences</source>
        <translation>Preferencias del sistema</translation>
    </message>
    <message>
        <source>Select protocol type</source>
        <translation>Seleccione el tipo de protocolo</translation>
    </message>
    <message>
        <source>Compatible</source>
        <translation>Compatible</translation>
    </message>
    <message>
        <source>Extended</source>
        <translation>Extendido</translation>
    </message>
    <message>
        <source>Select Comm port</source>
        <translation>Seleccione el puerto serie</translation>
    </message>
    <message>
        <source>Select baud rate port</source>
        <translation>Seleccione la velocidad del puerto</translation>
    </message>
    <message>
        <source>&amp;End reads at the end of a complete frame</source>
        <translation>Terminar la lectura al final de una trama co&amp;mpleta</translation>
    </message>
    <message>
        <source>Host and fiscal port: a read ends as soon as a complete frame has arrived, instead of after 10 ms of silence (network ports always do)</source>
        <translation>Puerto host y puerto fiscal: la lectura termina en cuanto llega una trama completa, en lugar de tras 10 ms de silencio (los puertos de red siempre lo hacen)</translation>
    </message>
    <message>
        <source>&amp;Protocol</source>
        <translation>&amp;Protocolo</translation>
    </message>
    <message>
        <source>Co&amp;mm port</source>
        <translation>Puerto &amp;serie</translation>
    </message>
    <message>
        <source>&amp;Baud rate</source>
        <translation>&amp;Velocidad (baudios)</translation>
    </message>
    <message>
        <source>&amp;Host port</source>
        <translation>Puerto &amp;host</translation>
    </message>
    <message>
        <source>Select Host related preferences</source>
        <translation>Preferencias del puerto host</translation>
    </message>
    <message>
        <source>Select comm port</source>
        <translation>Seleccione el puerto serie</translation>
    </message>
    <message>
        <source>Enter communications time-out in ms. Zero indicate infinite.</source>
        <translation>Ingrese el tiempo de espera de las comunicaciones en ms. Cero indica infinito.</translation>
    </message>
    <message>
        <source>&amp;Fiscal port</source>
        <translation>Puerto &amp;fiscal</translation>
    </message>
    <message>
        <source>Fiscal related preferences</source>
        <translation>Preferencias del puerto fiscal</translation>
    </message>
    <message>
        <source>Select Host frame color</source>
        <translation>Seleccione el color de las tramas del host</translation>
    </message>
    <message>
        <source>Select Fiscal printer frame color</source>
        <translation>Seleccione el color de las tramas de la impresora fiscal</translation>
    </message>
    <message>
        <source>Select Fiscal frame color</source>
        <translation>Seleccione el color de las tramas del puerto fiscal</translation>
    </message>
    <message>
        <source>Lo&amp;w level log</source>
        <translation>Registro de &amp;bajo nivel</translation>
    </message>
    <message>
        <source>Enable low level communications log</source>
        <translation>Activar el registro de comunicaciones de bajo nivel</translation>
    </message>
    <message>
        <source>&amp;Log</source>
        <translation>&amp;Registro</translation>
    </message>
    <message>
        <source>Log related preferences</source>
        <translation>Preferencias del registro</translation>
    </message>
    <message>
        <source>Select application language</source>
        <translation>Seleccione el idioma de la aplicación</translation>
    </message>
    <message>
        <source>Select inputs fields date format</source>
        <translation>Seleccione el formato de fecha de los campos de entrada</translation>
    </message>
    <message>
        <source>Select input fields date format</source>
        <translation>Seleccione el formato de fecha de los campos de salida</translation>
    </message>
    <message>
        <source>&amp;Show reserved fields</source>
        <translation>&amp;Mostrar campos reservados</translation>
    </message>
    <message>
        <source>Show reserved fields in extended protocol</source>
        <translation>Mostrar los campos reservados en el protocolo extendido</translation>
    </message>
    <message>
        <source>&amp;Input date format</source>
        <translation>Formato de fecha de &amp;entrada</translation>
    </message>
    <message>
        <source>O&amp;ther</source>
        <translation>O&amp;tros</translation>
    </message>
    <message>
        <source>Miscellaneous related preferences</source>
        <translation>Preferencias varias</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Aceptar</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>last /dev/usb/lp*</source>
        <translation>último /dev/usb/lp*</translation>
    </message>
    <message>
        <source>Time out &amp;in ms</source>
        <translation>Tiempo de &amp;espera en ms</translation>
    </message>
    <message>
        <source>Ho&amp;st frame color</source>
        <translation>Color de tramas &amp;del host</translation>
    </message>
    <message>
        <source>Fiscal &amp;printer frame color</source>
        <translation>Color de tramas de la &amp;impresora fiscal</translation>
    </message>
    <message>
        <source>Fisc&amp;al frame color</source>
        <translation>Color de tramas del p&amp;uerto fiscal</translation>
    </message>
    <message>
        <source>Lan&amp;guage</source>
        <translation>&amp;Idioma</translation>
    </message>
    <message>
        <source>O&amp;utput date format</source>
        <translation>Formato de fecha de sa&amp;lida</translation>
    </message>
    <message>
        <source>This run uses the ports given with --demo-ports: the preferences
apply until the program ends and are not kept.</source>
        <translation>Esta ejecución usa los puertos dados con --demo-ports: las preferencias
valen hasta que termine el programa y no se guardan.</translation>
    </message>
    <message>
        <source>The language takes effect at the next start.</source>
        <translation>El idioma se aplica en el próximo inicio.</translation>
    </message>
</context>
<context>
    <name>quorvel::app::TPlanController</name>
    <message>
        <source>Plans (*.plan.yaml *.yaml)</source>
        <translation>Planes (*.plan.yaml *.yaml)</translation>
    </message>
    <message>
        <source>1 step</source>
        <translation>1 paso</translation>
    </message>
    <message>
        <source>%1 steps</source>
        <translation>%1 pasos</translation>
    </message>
    <message>
        <source>Record a plan: every command sent becomes a step</source>
        <translation>Grabar un plan: cada comando enviado se convierte en un paso</translation>
    </message>
    <message>
        <source>&amp;Start recording</source>
        <translation>&amp;Iniciar grabación</translation>
    </message>
    <message>
        <source>Sto&amp;p recording...</source>
        <translation>&amp;Detener grabación...</translation>
    </message>
    <message>
        <source>Stop recording and write the plan to a file</source>
        <translation>Detener la grabación y guardar el plan en un archivo</translation>
    </message>
    <message>
        <source>&amp;Discard recording...</source>
        <translation>Descar&amp;tar grabación...</translation>
    </message>
    <message>
        <source>Stop recording and throw the recorded steps away</source>
        <translation>Detener la grabación y desechar los pasos grabados</translation>
    </message>
    <message>
        <source>&amp;Run plan...</source>
        <translation>&amp;Ejecutar plan...</translation>
    </message>
    <message>
        <source>Run a plan on the printer and watch it</source>
        <translation>Ejecutar un plan en la impresora y seguirlo</translation>
    </message>
    <message>
        <source>Record plan</source>
        <translation>Grabar plan</translation>
    </message>
    <message>
        <source>Record a plan</source>
        <translation>Grabar un plan</translation>
    </message>
    <message>
        <source>Recording: %1 step</source>
        <translation>Grabando: %1 paso</translation>
    </message>
    <message>
        <source>Recording: %1 steps</source>
        <translation>Grabando: %1 pasos</translation>
    </message>
    <message>
        <source>No command was sent while recording: there is no plan to save.
The recording ends without a file.</source>
        <translation>No se envió ningún comando durante la grabación: no hay plan que guardar.
La grabación termina sin archivo.</translation>
    </message>
    <message>
        <source>Save plan</source>
        <translation>Guardar plan</translation>
    </message>
    <message>
        <source>Plan of %1 saved to %2</source>
        <translation>Plan de %1 guardado en %2</translation>
    </message>
    <message>
        <source>Discard the recording of %1?</source>
        <translation>¿Descartar la grabación de %1?</translation>
    </message>
    <message>
        <source>Recording discarded</source>
        <translation>Grabación descartada</translation>
    </message>
    <message>
        <source>Exit</source>
        <translation>Salir</translation>
    </message>
    <message>
        <source>The plan being recorded (%1) is not saved yet.
Save it before exiting?</source>
        <translation>El plan en grabación (%1) aún no está guardado.
¿Guardarlo antes de salir?</translation>
    </message>
    <message>
        <source>The plan could not be written to %1: %2</source>
        <translation>No se pudo escribir el plan en %1: %2</translation>
    </message>
    <message>
        <source>Run plan</source>
        <translation>Ejecutar plan</translation>
    </message>
    <message>
        <source>A plan is running: stop it first.</source>
        <translation>Hay un plan en ejecución: deténgalo primero.</translation>
    </message>
    <message>
        <source>A command is under way: wait for its answer first.</source>
        <translation>Hay un comando en curso: espere primero su respuesta.</translation>
    </message>
    <message>
        <source>The plan has %1 problem; nothing was sent.
</source>
        <translation>El plan tiene %1 problema; no se envió nada.
</translation>
    </message>
    <message>
        <source>The plan has %1 problems; nothing was sent.
</source>
        <translation>El plan tiene %1 problemas; no se envió nada.
</translation>
    </message>
    <message>
        <source>
... and %1 more</source>
        <translation>
... y %1 más</translation>
    </message>
    <message>
        <source>Stopping the plan ...</source>
        <translation>Deteniendo el plan ...</translation>
    </message>
    <message>
        <source> W A R N I N G </source>
        <translation> A D V E R T E N C I A </translation>
    </message>
</context>
<context>
    <name>quorvel::app::TPortsController</name>
    <message>
        <source>Error when trying to open the Host port</source>
        <translation>Error al intentar abrir el puerto host</translation>
    </message>
    <message>
        <source>Error when trying to open the Fiscal port</source>
        <translation>Error al intentar abrir el puerto fiscal</translation>
    </message>
    <message>
        <source>%1 (%2)</source>
        <translation>%1 (%2)</translation>
    </message>
    <message>
        <source>No such file or directory</source>
        <translation>No existe el archivo o el directorio</translation>
    </message>
    <message>
        <source>No such device</source>
        <translation>No existe el dispositivo</translation>
    </message>
    <message>
        <source>Device or resource busy: another program holds the port</source>
        <translation>Dispositivo o recurso ocupado: otro programa tiene el puerto</translation>
    </message>
    <message>
        <source>Permission denied</source>
        <translation>Permiso denegado</translation>
    </message>
    <message>
        <source>Permission denied: add the user to the %1 group</source>
        <translation>Permiso denegado: añada el usuario al grupo %1</translation>
    </message>
    <message>
        <source>Not a device: a port is a serial line or a USB printer</source>
        <translation>No es un dispositivo: un puerto es una línea serie o una impresora USB</translation>
    </message>
    <message>
        <source>no thread could be started for it (%1)</source>
        <translation>no se pudo iniciar un hilo para él (%1)</translation>
    </message>
    <message>
        <source>cannot open %1: %2</source>
        <translation>no se puede abrir %1: %2</translation>
    </message>
    <message>
        <source>The host port %1 is not open: Send and Repeat are off (Options &gt; Preferences).</source>
        <translation>El puerto host %1 no está abierto: Enviar y Repetir están desactivados (Opciones &gt; Preferencias).</translation>
    </message>
    <message>
        <source>The fiscal port %1 is not open: Send is off for fiscal commands (Options &gt; Preferences).</source>
        <translation>El puerto fiscal %1 no está abierto: Enviar está desactivado para los comandos fiscales (Opciones &gt; Preferencias).</translation>
    </message>
</context>
<context>
    <name>quorvel::app::TTransactionModel</name>
    <message>
        <source>Time</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Command</source>
        <translation>Comando</translation>
    </message>
    <message>
        <source>Return code</source>
        <translation>Código de retorno</translation>
    </message>
    <message>
        <source>Status</source>
        <translation>Estado</translation>
    </message>
    <message>
        <source>Latency, ms</source>
        <translation>Latencia, ms</translation>
    </message>
    <message>
        <source>(answer without its command)</source>
        <translation>(respuesta sin su comando)</translation>
    </message>
    <message>
        <source>stray %1</source>
        <translation>suelta %1</translation>
    </message>
    <message>
        <source>bad checksum %1</source>
        <translation>suma de control errónea %1</translation>
    </message>
    <message>
        <source>  NAK×%1</source>
        <translation>  NAK×%1</translation>
    </message>
    <message>
        <source>  busy×%1</source>
        <translation>  ocupado×%1</translation>
    </message>
    <message>
        <source>(no answer yet)</source>
        <translation>(aún sin respuesta)</translation>
    </message>
    <message>
        <source>fiscal=%1 printer=%2</source>
        <translation>fiscal=%1 impresora=%2</translation>
    </message>
</context>
<context>
    <name>quorvel::editors::TFormEditAnswerRecord</name>
    <message>
        <source>Add new field</source>
        <translation>Agregar campo nuevo</translation>
    </message>
    <message>
        <source>Edit field number %1</source>
        <translation>Editar el campo número %1</translation>
    </message>
    <message>
        <source>Select text format</source>
        <translation>Seleccione el formato del texto</translation>
    </message>
    <message>
        <source>Input decimal digits</source>
        <translation>Ingrese los dígitos decimales</translation>
    </message>
    <message>
        <source>C&amp;aption</source>
        <translation>&amp;Rótulo</translation>
    </message>
    <message>
        <source>&amp;Text type</source>
        <translation>&amp;Tipo de texto</translation>
    </message>
    <message>
        <source>D&amp;ecimal digits</source>
        <translation>Dígitos d&amp;ecimales</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Aceptar</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>asAlphaNumeric</source>
        <translation>Alfanumérico</translation>
    </message>
    <message>
        <source>asAlpha   </source>
        <translation>Alfabético</translation>
    </message>
    <message>
        <source>asCurrency</source>
        <translation>Moneda</translation>
    </message>
    <message>
        <source>asNumeric</source>
        <translation>Numérico</translation>
    </message>
    <message>
        <source>asDecimal</source>
        <translation>Decimal</translation>
    </message>
    <message>
        <source>asHexa</source>
        <translation>Hexadecimal</translation>
    </message>
    <message>
        <source>asBinary</source>
        <translation>Binario</translation>
    </message>
    <message>
        <source>asBoolean</source>
        <translation>Booleano</translation>
    </message>
    <message>
        <source>asDate</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>asTime</source>
        <translation>Hora</translation>
    </message>
</context>
<context>
    <name>quorvel::editors::TFormEditCmdAns</name>
    <message>
        <source>Commands fields</source>
        <translation>Campos del comando</translation>
    </message>
    <message>
        <source>Field number</source>
        <translation>Número de campo</translation>
    </message>
    <message>
        <source>Mode</source>
        <translation>Modo</translation>
    </message>
    <message>
        <source>Caption</source>
        <translation>Rótulo</translation>
    </message>
    <message>
        <source>Hint</source>
        <translation>Indicación</translation>
    </message>
    <message>
        <source>Text type</source>
        <translation>Tipo de texto</translation>
    </message>
    <message>
        <source>Default text</source>
        <translation>Texto por defecto</translation>
    </message>
    <message>
        <source>Control type</source>
        <translation>Tipo de control</translation>
    </message>
    <message>
        <source>Max length</source>
        <translation>Longitud máx.</translation>
    </message>
    <message>
        <source>Required</source>
        <translation>Obligatorio</translation>
    </message>
    <message>
        <source>Read only</source>
        <translation>Solo lectura</translation>
    </message>
    <message>
        <source>Min length</source>
        <translation>Longitud mín.</translation>
    </message>
    <message>
        <source>Decimal digits</source>
        <translation>Dígitos decimales</translation>
    </message>
    <message>
        <source>AutoIncrement</source>
        <translation>Autoincremento</translation>
    </message>
    <message>
        <source>Answer Fields</source>
        <translation>Campos de la respuesta</translation>
    </message>
    <message>
        <source>Format</source>
        <translation>Formato</translation>
    </message>
    <message>
        <source>C&amp;ommands</source>
        <translation>C&amp;omandos</translation>
    </message>
    <message>
        <source>A&amp;nswers</source>
        <translation>&amp;Respuestas</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Agregar</translation>
    </message>
    <message>
        <source>Add record</source>
        <translation>Agregar registro</translation>
    </message>
    <message>
        <source>&amp;Modify</source>
        <translation>&amp;Modificar</translation>
    </message>
    <message>
        <source>Modify record</source>
        <translation>Modificar registro</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Eliminar</translation>
    </message>
    <message>
        <source>Remove record</source>
        <translation>Eliminar registro</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Cerrar</translation>
    </message>
    <message>
        <source>Close dialog</source>
        <translation>Cerrar el diálogo</translation>
    </message>
    <message>
        <source> W A R N I N G </source>
        <translation> A D V E R T E N C I A </translation>
    </message>
    <message>
        <source>Do you wish to delete this field number? %1</source>
        <translation>¿Desea eliminar este número de campo? %1</translation>
    </message>
    <message>
        <source>Edit fields of %1/%2</source>
        <translation>Editar campos de %1/%2</translation>
    </message>
    <message>
        <source>Edit fields</source>
        <translation>Editar campos</translation>
    </message>
</context>
<context>
    <name>quorvel::editors::TFormEditCommandRecord</name>
    <message>
        <source>Add new field</source>
        <translation>Agregar campo nuevo</translation>
    </message>
    <message>
        <source>Edit field number %1</source>
        <translation>Editar el campo número %1</translation>
    </message>
    <message>
        <source>Select mode</source>
        <translation>Seleccione el modo</translation>
    </message>
    <message>
        <source>Enter caption text</source>
        <translation>Ingrese el rótulo</translation>
    </message>
    <message>
        <source>Enter hint text</source>
        <translation>Ingrese el texto de indicación</translation>
    </message>
    <message>
        <source>Select text type</source>
        <translation>Seleccione el tipo de texto</translation>
    </message>
    <message>
        <source>Enter default text</source>
        <translation>Ingrese el texto por defecto</translation>
    </message>
    <message>
        <source>Select type of control</source>
        <translation>Seleccione el tipo de control</translation>
    </message>
    <message>
        <source>Enter minimum length </source>
        <translation>Ingrese la longitud mínima</translation>
    </message>
    <message>
        <source>Enter maximum user text</source>
        <translation>Ingrese la longitud máxima del texto</translation>
    </message>
    <message>
        <source>Enter decimal digits</source>
        <translation>Ingrese los dígitos decimales</translation>
    </message>
    <message>
        <source>Select other parameter</source>
        <translation>Seleccione otros parámetros</translation>
    </message>
    <message>
        <source>Required</source>
        <translation>Obligatorio</translation>
    </message>
    <message>
        <source>Read Only</source>
        <translation>Solo lectura</translation>
    </message>
    <message>
        <source>Autoincrement</source>
        <translation>Autoincremento</translation>
    </message>
    <message>
        <source>Enter combo box lines</source>
        <translation>Ingrese las líneas de la lista desplegable</translation>
    </message>
    <message>
        <source>Enter command notes</source>
        <translation>Ingrese las notas del comando</translation>
    </message>
    <message>
        <source>&amp;Mode</source>
        <translation>&amp;Modo</translation>
    </message>
    <message>
        <source>C&amp;aption</source>
        <translation>&amp;Rótulo</translation>
    </message>
    <message>
        <source>&amp;Hint</source>
        <translation>&amp;Indicación</translation>
    </message>
    <message>
        <source>&amp;Text type</source>
        <translation>&amp;Tipo de texto</translation>
    </message>
    <message>
        <source>&amp;Default Text</source>
        <translation>Texto por &amp;defecto</translation>
    </message>
    <message>
        <source>Co&amp;ntrol type</source>
        <translation>Tipo de c&amp;ontrol</translation>
    </message>
    <message>
        <source>M&amp;in length</source>
        <translation>Lon&amp;gitud mínima</translation>
    </message>
    <message>
        <source>Ma&amp;x length</source>
        <translation>Longitud má&amp;xima</translation>
    </message>
    <message>
        <source>D&amp;ecimal digits</source>
        <translation>Dígitos d&amp;ecimales</translation>
    </message>
    <message>
        <source>Othe&amp;r</source>
        <translation>Otro&amp;s</translation>
    </message>
    <message>
        <source>Com&amp;bo box lines</source>
        <translation>Líneas de la lista desplegable (com&amp;bo)</translation>
    </message>
    <message>
        <source>Note&amp;s</source>
        <translation>&amp;Notas</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Aceptar</translation>
    </message>
    <message>
        <source>Accept</source>
        <translation>Aceptar</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>Cancel</source>
        <translation>Cancelar</translation>
    </message>
    <message>
        <source>Notes</source>
        <translation>Notas</translation>
    </message>
    <message>
        <source>asAlphaNumeric</source>
        <translation>Alfanumérico</translation>
    </message>
    <message>
        <source>asAlpha</source>
        <translation>Alfabético</translation>
    </message>
    <message>
        <source>asCurrency</source>
        <translation>Moneda</translation>
    </message>
    <message>
        <source>asNumeric</source>
        <translation>Numérico</translation>
    </message>
    <message>
        <source>asDecimal</source>
        <translation>Decimal</translation>
    </message>
    <message>
        <source>asHexa</source>
        <translation>Hexadecimal</translation>
    </message>
    <message>
        <source>asBinary</source>
        <translation>Binario</translation>
    </message>
    <message>
        <source>asBoolean</source>
        <translation>Booleano</translation>
    </message>
    <message>
        <source>asDate</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>asTime</source>
        <translation>Hora</translation>
    </message>
    <message>
        <source>Simple</source>
        <translation>Simple</translation>
    </message>
    <message>
        <source>DropDown</source>
        <translation>Desplegable</translation>
    </message>
    <message>
        <source>DropDownList</source>
        <translation>Lista desplegable</translation>
    </message>
    <message>
        <source>Date</source>
        <translation>Fecha</translation>
    </message>
    <message>
        <source>Time</source>
        <translation>Hora</translation>
    </message>
</context>
<context>
    <name>quorvel::editors::TFormEditFixAnswer</name>
    <message>
        <source>Fiscal answer fields definitions</source>
        <translation>Definiciones de los campos de la respuesta fiscal</translation>
    </message>
    <message>
        <source>Printer answer fields definitions</source>
        <translation>Definiciones de los campos de la respuesta de la impresora</translation>
    </message>
    <message>
        <source>&amp;Fiscal</source>
        <translation>&amp;Fiscal</translation>
    </message>
    <message>
        <source>&amp;Printer</source>
        <translation>&amp;Impresora</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Agregar</translation>
    </message>
    <message>
        <source>Add new answer record</source>
        <translation>Agregar un registro de respuesta nuevo</translation>
    </message>
    <message>
        <source>&amp;Modify</source>
        <translation>&amp;Modificar</translation>
    </message>
    <message>
        <source>Modify selected answer record </source>
        <translation>Modificar el registro de respuesta seleccionado</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Eliminar</translation>
    </message>
    <message>
        <source>Remove selected answer record</source>
        <translation>Eliminar el registro de respuesta seleccionado</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Cerrar</translation>
    </message>
    <message>
        <source>Close dialog</source>
        <translation>Cerrar el diálogo</translation>
    </message>
    <message>
        <source>Panel</source>
        <translation>Panel</translation>
    </message>
    <message>
        <source>Mask</source>
        <translation>Máscara</translation>
    </message>
    <message>
        <source>Result</source>
        <translation>Resultado</translation>
    </message>
    <message>
        <source>Text on true</source>
        <translation>Texto si es verdadero</translation>
    </message>
    <message>
        <source>Text color</source>
        <translation>Color del texto</translation>
    </message>
    <message>
        <source>Modify answer record</source>
        <translation>Modificar registro de respuesta</translation>
    </message>
    <message>
        <source> W A R N I N G </source>
        <translation> A D V E R T E N C I A </translation>
    </message>
    <message>
        <source>Do you wish to delete this field number?</source>
        <translation>¿Desea eliminar este número de campo?</translation>
    </message>
    <message>
        <source>Edit fixed answer fields</source>
        <translation>Editar respuestas fijas</translation>
    </message>
</context>
<context>
    <name>quorvel::editors::TFormEditFixAnswerRecord</name>
    <message>
        <source>Add answer record</source>
        <translation>Agregar registro de respuesta</translation>
    </message>
    <message>
        <source>Modify answer record</source>
        <translation>Modificar registro de respuesta</translation>
    </message>
    <message>
        <source>Input panel number</source>
        <translation>Ingrese el número de panel</translation>
    </message>
    <message>
        <source>Input hexadecimal mask value</source>
        <translation>Ingrese la máscara en hexadecimal</translation>
    </message>
    <message>
        <source>Input hexadecimal result value</source>
        <translation>Ingrese el resultado en hexadecimal</translation>
    </message>
    <message>
        <source>Input message</source>
        <translation>Ingrese el mensaje</translation>
    </message>
    <message>
        <source>Select color</source>
        <translation>Seleccione el color</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Aceptar</translation>
    </message>
    <message>
        <source>Accept options</source>
        <translation>Aceptar las opciones</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>Cancel options</source>
        <translation>Cancelar las opciones</translation>
    </message>
    <message>
        <source>&amp;Panel number</source>
        <translation>Número de &amp;panel</translation>
    </message>
    <message>
        <source>&amp;Mask</source>
        <translation>&amp;Máscara</translation>
    </message>
    <message>
        <source>&amp;Result</source>
        <translation>&amp;Resultado</translation>
    </message>
    <message>
        <source>&amp;Text on true</source>
        <translation>&amp;Texto si es verdadero</translation>
    </message>
    <message>
        <source>Text Co&amp;lor</source>
        <translation>C&amp;olor del texto</translation>
    </message>
</context>
<context>
    <name>quorvel::editors::TFormEditReturnCode</name>
    <message>
        <source> E R R O R </source>
        <translation> E R R O R </translation>
    </message>
    <message>
        <source> W A R N I N G </source>
        <translation> A D V E R T E N C I A </translation>
    </message>
    <message>
        <source>Edit return codes</source>
        <translation>Editar códigos de retorno</translation>
    </message>
    <message>
        <source>Return code text descriptions</source>
        <translation>Descripciones de los códigos de retorno</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Agregar</translation>
    </message>
    <message>
        <source>Add new return code</source>
        <translation>Agregar código de retorno nuevo</translation>
    </message>
    <message>
        <source>&amp;Modify</source>
        <translation>&amp;Modificar</translation>
    </message>
    <message>
        <source>Modify return code</source>
        <translation>Modificar código de retorno</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Eliminar</translation>
    </message>
    <message>
        <source>Remove return code</source>
        <translation>Eliminar código de retorno</translation>
    </message>
    <message>
        <source>&amp;Close</source>
        <translation>&amp;Cerrar</translation>
    </message>
    <message>
        <source>Close dialog</source>
        <translation>Cerrar el diálogo</translation>
    </message>
    <message>
        <source>R.C. number</source>
        <translation>N.º de C.R.</translation>
    </message>
    <message>
        <source>Description text</source>
        <translation>Descripción</translation>
    </message>
    <message>
        <source>Do you wish to delete return code </source>
        <translation>¿Desea eliminar el código de retorno </translation>
    </message>
    <message>
        <source>Return codes</source>
        <translation>Códigos de retorno</translation>
    </message>
</context>
<context>
    <name>quorvel::editors::TFormOverwriteNewCommand</name>
    <message>
        <source>Warning</source>
        <translation>Advertencia</translation>
    </message>
    <message>
        <source>Command already exists, choose action</source>
        <translation>El comando ya existe; elija una acción</translation>
    </message>
    <message>
        <source>&amp;Overwrite</source>
        <translation>&amp;Sobrescribir</translation>
    </message>
    <message>
        <source>Overwrite command name</source>
        <translation>Sobrescribir el comando con ese nombre</translation>
    </message>
    <message>
        <source>&amp;New</source>
        <translation>&amp;Nuevo</translation>
    </message>
    <message>
        <source>New command name</source>
        <translation>Nombre de comando nuevo</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>Cancel paste</source>
        <translation>Cancelar el pegado</translation>
    </message>
</context>
<context>
    <name>quorvel::editors::TFormRcRecord</name>
    <message>
        <source>Add new return code</source>
        <translation>Agregar código de retorno nuevo</translation>
    </message>
    <message>
        <source>Modify return code</source>
        <translation>Modificar código de retorno</translation>
    </message>
    <message>
        <source>Enter return code number</source>
        <translation>Ingrese el número de código de retorno</translation>
    </message>
    <message>
        <source>&amp;Ok</source>
        <translation>&amp;Aceptar</translation>
    </message>
    <message>
        <source>Accept data</source>
        <translation>Aceptar los datos</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>&amp;Return code number</source>
        <translation>&amp;Número de código de retorno</translation>
    </message>
    <message>
        <source>&amp;Description text</source>
        <translation>&amp;Descripción</translation>
    </message>
    <message>
        <source>Discard what you typed in this return code?</source>
        <translation>¿Descartar lo escrito en este código de retorno?</translation>
    </message>
</context>
<context>
    <name>quorvel::editors::TFormTestFixedAnswer</name>
    <message>
        <source>Input hexadecimal fiscal answer value</source>
        <translation>Ingrese la respuesta fiscal en hexadecimal</translation>
    </message>
    <message>
        <source>Input hexadecimal printer answer value</source>
        <translation>Ingrese la respuesta de la impresora en hexadecimal</translation>
    </message>
    <message>
        <source>&amp;Test</source>
        <translation>&amp;Probar</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>&amp;Fiscal</source>
        <translation>&amp;Fiscal</translation>
    </message>
    <message>
        <source>&amp;Printer</source>
        <translation>&amp;Impresora</translation>
    </message>
    <message>
        <source>Test fixed answer fields</source>
        <translation>Probar respuestas fijas</translation>
    </message>
</context>
<context>
    <name>quorvel::terminal::TAnswerPage</name>
    <message>
        <source>Decode Fiscal state</source>
        <translation>Decodificar el estado fiscal</translation>
    </message>
    <message>
        <source>Decode Printer state</source>
        <translation>Decodificar el estado de la impresora</translation>
    </message>
    <message>
        <source>%1 (test: not from the printer)</source>
        <translation>%1 (prueba: no viene de la impresora)</translation>
    </message>
    <message>
        <source>Reserved</source>
        <translation>Reservado</translation>
    </message>
    <message>
        <source>Return code</source>
        <translation>Código de retorno</translation>
    </message>
    <message>
        <source>Field%1</source>
        <translation>Campo%1</translation>
    </message>
    <message>
        <source>Fiscal answer = </source>
        <translation>Respuesta fiscal = </translation>
    </message>
    <message>
        <source>Printer answer = </source>
        <translation>Respuesta de la impresora = </translation>
    </message>
    <message>
        <source>Host answer</source>
        <translation>Respuesta del host</translation>
    </message>
</context>
<context>
    <name>quorvel::terminal::TCommandForm</name>
    <message>
        <source>Notes</source>
        <translation>Notas</translation>
    </message>
</context>
<context>
    <name>quorvel::terminal::TCommandTree</name>
    <message>
        <source> W A R N I N G </source>
        <translation> A D V E R T E N C I A </translation>
    </message>
    <message>
        <source>Root</source>
        <translation>Raíz</translation>
    </message>
    <message>
        <source>&amp;Group</source>
        <translation>&amp;Grupo</translation>
    </message>
    <message>
        <source>&amp;Add</source>
        <translation>&amp;Agregar</translation>
    </message>
    <message>
        <source>Re&amp;name</source>
        <translation>Re&amp;nombrar</translation>
    </message>
    <message>
        <source>&amp;Remove</source>
        <translation>&amp;Eliminar</translation>
    </message>
    <message>
        <source>Co&amp;mmand</source>
        <translation>Co&amp;mando</translation>
    </message>
    <message>
        <source>&amp;Edit fields</source>
        <translation>&amp;Editar campos</translation>
    </message>
    <message>
        <source>&amp;Copy</source>
        <translation>&amp;Copiar</translation>
    </message>
    <message>
        <source>&amp;Paste</source>
        <translation>&amp;Pegar</translation>
    </message>
    <message>
        <source>&amp;Undo</source>
        <translation>&amp;Deshacer</translation>
    </message>
    <message>
        <source>&amp;Nodes</source>
        <translation>&amp;Nodos</translation>
    </message>
    <message>
        <source>&amp;Expand all</source>
        <translation>&amp;Expandir todo</translation>
    </message>
    <message>
        <source>&amp;Collapse all</source>
        <translation>&amp;Contraer todo</translation>
    </message>
    <message>
        <source>E&amp;xpand node</source>
        <translation>E&amp;xpandir nodo</translation>
    </message>
    <message>
        <source>C&amp;ollapse node</source>
        <translation>C&amp;ontraer nodo</translation>
    </message>
    <message>
        <source>No node selected</source>
        <translation>Ningún nodo seleccionado</translation>
    </message>
    <message>
        <source>All groups</source>
        <translation>Todos los grupos</translation>
    </message>
    <message>
        <source>Group &quot;%1&quot;</source>
        <translation>Grupo &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Command &quot;%1&quot; of &quot;%2&quot;</source>
        <translation>Comando &quot;%1&quot; de &quot;%2&quot;</translation>
    </message>
    <message>
        <source>Add a new group</source>
        <translation>Agregar un grupo nuevo</translation>
    </message>
    <message>
        <source>Rename group &quot;%1&quot;</source>
        <translation>Renombrar el grupo &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Are you sure you want to delete group &quot;%1&quot; ?</source>
        <translation>¿Está seguro de que desea eliminar el grupo &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>Add a new command</source>
        <translation>Agregar un comando nuevo</translation>
    </message>
    <message>
        <source>Rename command &quot;%1&quot;</source>
        <translation>Renombrar el comando &quot;%1&quot;</translation>
    </message>
    <message>
        <source>Are you sure you want to delete command &quot;%1&quot; ?</source>
        <translation>¿Está seguro de que desea eliminar el comando &quot;%1&quot;?</translation>
    </message>
    <message>
        <source>&quot;%1&quot; command already exists, ovewrite?</source>
        <translation>El comando &quot;%1&quot; ya existe, ¿desea sobrescribirlo?</translation>
    </message>
    <message>
        <source>Input text:</source>
        <translation>Ingrese el texto:</translation>
    </message>
    <message>
        <source>Command tree</source>
        <translation>Árbol de comandos</translation>
    </message>
</context>
<context>
    <name>quorvel::terminal::TFormChildTerminalWindow</name>
    <message>
        <source>Co&amp;mmands</source>
        <translation>Co&amp;mandos</translation>
    </message>
    <message>
        <source>Host &amp;Answer</source>
        <translation>Respuesta del &amp;host</translation>
    </message>
    <message>
        <source>F&amp;iscal Answer</source>
        <translation>Respuesta &amp;fiscal</translation>
    </message>
    <message>
        <source>&amp;Send</source>
        <translation>E&amp;nviar</translation>
    </message>
    <message>
        <source>Send selected command</source>
        <translation>Enviar el comando seleccionado</translation>
    </message>
    <message>
        <source>&amp;Repeat ...</source>
        <translation>&amp;Repetir ...</translation>
    </message>
    <message>
        <source>Send commands &quot;n&quot; times</source>
        <translation>Enviar el comando &quot;n&quot; veces</translation>
    </message>
    <message>
        <source>&amp;Cancel</source>
        <translation>&amp;Cancelar</translation>
    </message>
    <message>
        <source>Cancel command in progress</source>
        <translation>Cancelar el comando en curso</translation>
    </message>
    <message>
        <source>Reloaded: the file was changed by another program</source>
        <translation>Recargado: otro programa modificó el archivo</translation>
    </message>
    <message>
        <source>Ready</source>
        <translation>Listo</translation>
    </message>
    <message>
        <source>Error</source>
        <translation>Error</translation>
    </message>
    <message>
        <source>Sending ...</source>
        <translation>Enviando ...</translation>
    </message>
    <message>
        <source>Abort</source>
        <translation>Cancelado</translation>
    </message>
    <message>
        <source>Bad user data input in control</source>
        <translation>Dato de usuario no válido en el control</translation>
    </message>
    <message>
        <source>Communication errors!!! Fiscal printer not ready.</source>
        <translation>¡Errores de comunicación! La impresora fiscal no está lista.</translation>
    </message>
    <message>
        <source>Error!!! Bad data in frame.</source>
        <translation>¡Error! Datos erróneos en la trama.</translation>
    </message>
    <message>
        <source>     Fiscal Port it&apos;s alive !!!     </source>
        <translation>     ¡El puerto fiscal responde!     </translation>
    </message>
    <message>
        <source>Enter times to repeat the command</source>
        <translation>Ingrese cuántas veces repetir el comando</translation>
    </message>
    <message>
        <source>TimeOut</source>
        <translation>Tiempo agotado</translation>
    </message>
    <message>
        <source>Fiscal port answers</source>
        <translation>Respuestas del puerto fiscal</translation>
    </message>
    <message>
        <source>Times (1 to %1):</source>
        <translation>Veces (1 a %1):</translation>
    </message>
    <message>
        <source>&quot;%1&quot; is no number of repetitions: enter a whole number from 1 to %2.</source>
        <translation>&quot;%1&quot; no es un número de repeticiones: ingrese un número entero de 1 a %2.</translation>
    </message>
</context>
</TS>
