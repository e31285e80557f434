-- The particle scene of bench_sprite_draw: one ParticleSystem of 10,000 long-lived particles of one
-- 32x32 soft disc texture, moving at 0.5 to 1.5 pixels a step in any direction and spinning, updated
-- and drawn each frame into a 640x360 offscreen canvas. Prints the mean update and draw times per
-- frame (wall time of the calls, the draw before waiting for the GPU) and frames per second (each
-- frame waits for the GPU through a one-pixel read-back), then quits.
local COUNT, WARMUP, FRAMES = 10000, 3, tonumber(os.getenv("LOVE_PARTICLES_FRAMES") or "40")
local canvas, system
local frame, updateTime, drawTime, frameStart = 0, 0, 0, nil

function love.load()
    canvas = love.graphics.newCanvas(640, 360)
    local data = love.image.newImageData(32, 32)
    data:mapPixel(function(x, y)
        local dx, dy = x - 15.5, y - 15.5
        return 1, 1, 1, math.max(0, 1 - math.sqrt(dx * dx + dy * dy) / 16)
    end)
    system = love.graphics.newParticleSystem(love.graphics.newImage(data), COUNT)
    system:setParticleLifetime(1000000, 1000000)
    system:setEmissionArea("uniform", 320, 180)
    system:setSpeed(15, 45)  -- per second at 30 steps a second: 0.5 to 1.5 a step
    system:setSpread(2 * math.pi)
    system:setSpin(math.rad(60))
    system:setSizes(0.5, 1.5)
    system:setPosition(320, 180)
    system:emit(COUNT)
end

function love.update() end

function love.draw()
    if frame == WARMUP then frameStart = love.timer.getTime() end
    love.graphics.setCanvas(canvas)
    love.graphics.clear(0.25, 0.19, 0.13, 1)
    local t0 = love.timer.getTime()
    system:update(1 / 30)
    local t1 = love.timer.getTime()
    love.graphics.draw(system)
    love.graphics.flushBatch()
    local t2 = love.timer.getTime()
    love.graphics.setCanvas()
    canvas:newImageData(1, 1, 0, 0, 1, 1)  -- waits for the frame to finish
    if frame >= WARMUP then
        updateTime = updateTime + (t1 - t0)
        drawTime = drawTime + (t2 - t1)
    end
    frame = frame + 1
    if frame == WARMUP + FRAMES then
        local total = love.timer.getTime() - frameStart
        print(string.format("love_particles: %d frames of %d particles: update %.0f us, draw %.0f us, %.2f fps",
                            FRAMES, system:getCount(), updateTime / FRAMES * 1e6, drawTime / FRAMES * 1e6,
                            FRAMES / total))
        love.event.quit()
    end
end
